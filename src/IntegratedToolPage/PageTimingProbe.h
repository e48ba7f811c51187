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
//                               it ended ("long_turn_at_ms", "long_run_turn_at_ms"); and the
//                               window's own processor time (all its threads, not its workers')
//                               over the scan ("scan_cpu_ms") and the run ("run_cpu_ms").
//   FOLIVRA_PAGE_TIMINGS_RUN=1  starts a run once the scan is complete, answers its questions
//                               with Yes, and quits the program after the run.
//   FOLIVRA_PAGE_TIMINGS_GRAB=PNG-FILE
//                               with FOLIVRA_PAGE_TIMINGS_RUN, a picture of the window is saved
//                               half a second after the run (the list, counts line and log as
//                               the user sees them then), before the program quits.
//   FOLIVRA_PAGE_TIMINGS_QUIT=1 quits once the documents are listed (and the figures written).
//   FOLIVRA_PAGE_TIMINGS_QUIT_AFTER_SCAN=1
//                               quits once every document has its figure.
//   FOLIVRA_PAGE_TIMINGS_EVENTS=1
//                               also times the handling of each event of the main thread (the
//                               time from its delivery to the next delivery or to the wait for
//                               more) and writes every one longer than 20 ms as a line
//                               "slow_event MS cpu=MS PHASE RECEIVER-CLASS/NAME EVENT-TYPE";
//                               cpu is the process's processor time meanwhile, which tells work
//                               from a wait (the system, another process, a blocking call).
//                               Each long turn's line then has the main thread's time on a
//                               processor and waiting for one, where the system tells them
//                               ("long_run_turn_cpu_ms", "long_run_turn_queued_ms"); the rest
//                               of the turn it was blocked (a system call, say).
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
    void writeLine(const QByteArray &line);
    static qint64 residentKibibytes();
    static qint64 processorMilliseconds();
    // The main thread's time so far on a processor and waiting in the run queue, in
    // milliseconds; false where the system does not tell them.
    static bool threadSchedule(qint64 *running, qint64 *queued);

    bool eventFilter(QObject *receiver, QEvent *event) override;
    // Ends the timing of the event being handled: written when it took long.
    void endEvent();

    RunHost &host;
    std::function<void()> startProcessing;
    QString fileName;
    QElapsedTimer sinceStart;
    QElapsedTimer phase;
    // The program's processor time when the phase began (see processorMilliseconds).
    qint64 phaseProcessor = 0;
    QElapsedTimer sinceTick;
    qint64 tickRunning = 0;
    qint64 tickQueued = 0;
    bool timeEvents = false;
    // The event being handled (its delivery started the clock), described when it was delivered.
    QElapsedTimer sinceEvent;
    qint64 eventProcessor = 0;
    QByteArray eventReceiver;
    int eventType = 0;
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
