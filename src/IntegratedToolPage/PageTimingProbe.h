#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class RunHost;
class QFile;

// Figures of the slimming page for the archive benchmark (bench/window_archive.sh), switched on
// by the environment and otherwise never created:
//   FOLIVRA_PAGE_TIMINGS=FILE   lines "NAME VALUE" appended to FILE: "listed_ms" and "rss_kib"
//                               after the first documents are listed, "scan_ms" once every
//                               document has its figure, "run_ms" after a run, and the longest
//                               turn of the event loop while scanning ("scan_turn_ms") and
//                               while running ("run_turn_ms"), measured by a 5 ms timer;
//                               each turn longer than 50 ms also gives a line with the moment
//                               it ended ("long_turn_at_ms", "long_run_turn_at_ms").
//   FOLIVRA_PAGE_TIMINGS_RUN=1  starts a run once the scan is complete, answers its questions
//                               with Yes, and quits the program after the run.
//   FOLIVRA_PAGE_TIMINGS_QUIT=1 quits once the documents are listed (and the figures written).
//   FOLIVRA_PAGE_TIMINGS_QUIT_AFTER_SCAN=1
//                               quits once every document has its figure.
class PageTimingProbe : public QObject
{
public:
    // Null unless FOLIVRA_PAGE_TIMINGS is set. `start` is the page's start button.
    static PageTimingProbe *createFor(RunHost &host, std::function<void()> start);

    // The page listed documents: the clock of the listing is read.
    void listed();

private:
    PageTimingProbe(RunHost &host, std::function<void()> start, const QString &file);
    void tick();
    void write(const char *name, qint64 value);
    static qint64 residentKibibytes();

    RunHost &host;
    std::function<void()> startProcessing;
    QString fileName;
    QElapsedTimer sinceStart;
    QElapsedTimer phase;
    QElapsedTimer sinceTick;
    qint64 longestScanTurn = 0;
    qint64 longestRunTurn = 0;
    bool listedOnce = false;
    bool scanReported = false;
    bool runStarted = false;
    bool runEnded = false;
    bool sawRunning = false;
    bool startRun = false;
    bool quitAfterListing = false;
};
