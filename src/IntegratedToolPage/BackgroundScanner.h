#pragma once

#include "WorkerRunner.h"

#include <QString>
#include <QStringList>

// The background scan of the slimming page: as soon as documents are listed, a worker reads what
// a run would remove from each of them (writing nothing) and the page shows it in the list's
// "removable" column. One worker process at a time, at most 20 documents each, so that the scan
// never competes with the window or with more than one core.
//
// A scan is stopped (its worker killed: a scan writes nothing, so nothing can be left half done)
// when its rows are removed, the list is cleared, the deep-cleaning option changes or a run
// starts; resume() then goes on with the rows still unknown. Records of a stopped scan are
// ignored. Documents a scan worker left without a result (it crashed, or could not start) are
// not asked again until the page forgets what it knew of them, so a broken worker is not started
// over and over.
class BackgroundScanner : public WorkerRunner
{
public:
    explicit BackgroundScanner(IntegratedToolPage &page);
    // Kills a running scan and waits for its end: the page may be going.
    ~BackgroundScanner() override;

    // Same as resume(): the runner's start is the scan's.
    void start() override;
    // Starts the next scan batch after the current turn of the event loop, unless a scan or a
    // run is in progress or nothing is left to scan.
    void resume();
    // Kills the running scan, if any; resume() later goes on. With `wait`, returns only once the
    // scan worker has ended (a run that starts next must not find a document held open by it).
    void stop(bool wait = false);
    // Stops the scan when it works on a document that is no longer listed, and resumes.
    void onRowsRemoved();

private:
    void startNextBatch();
    void handleReport(Worker &worker, const Protocol::ReportRecord &record) override;
    void onDone(Worker &worker, const Protocol::DoneSummary &summary) override;
    void onWorkerError(Worker &worker, bool failedToStart) override;
    void onWorkerEnded(Worker &worker, int exitCode, WorkerEnd end) override;
    void onWorkerErrorOutput(Worker &worker, const QString &text) override;
    // Scan processes are the scanner's own, not among the run's children of the page.
    QObject *processParent() override;

    // The documents of the running scan, and whether it has been stopped.
    QStringList batchPaths;
    bool stopped = false;
    bool resumeScheduled = false;
    // The last failure message of the running scan: the reason of the document whose failed
    // SCAN record comes next.
    QString lastFailureText;
};
