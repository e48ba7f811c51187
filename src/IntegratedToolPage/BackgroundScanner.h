#pragma once

#include "WorkerRunner.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The background scan of the slimming page: as soon as documents are listed, workers read what a
// run would remove from each of them (writing nothing) and the page shows it in the list's
// "removable" column. Up to one worker process a core (at most 8; FOLIVRA_SCAN_PROCESSES, from 1
// to 8, sets another number), each given 20 documents, or in a long list up to 200 (see the
// definition); a worker that ends makes room for the next batch.
//
// A scan is stopped (its workers killed: a scan writes nothing, so nothing can be left half done)
// when its rows are removed, the list is cleared, the deep-cleaning option changes or a run
// starts; resume() then goes on with the rows still unknown. Records of a stopped worker are
// dropped, also those already read from its pipe but not yet handled. Documents a scan worker
// left without a result (it crashed, or could not start) are not asked again until the page
// forgets what it knew of them, so a broken worker is not started over and over.
class BackgroundScanner : public WorkerRunner
{
public:
    explicit BackgroundScanner(RunHost &host);
    // Kills running scans and waits for none: the page may be going.
    ~BackgroundScanner() override;

    // Same as resume(): the runner's start is the scan's.
    void start() override;
    // Starts scan batches after the current turn of the event loop while workers are free,
    // unless a run is in progress or nothing is left to scan.
    void resume();
    // Kills the running scan workers, if any; resume() later goes on. With `wait`, returns only
    // once they have ended (a run that starts next must not find a document held open by one).
    void stop(bool wait = false);
    // Stops the workers that work on a document no longer listed, and resumes.
    void onRowsRemoved();

    // True while a scan worker runs.
    bool isScanning() const { return !workers.isEmpty(); }

    // Scan workers at once.
    static int parallelScanLimit();

private:
    // One running scan worker's documents and state.
    struct Batch
    {
        QStringList paths;
        bool stopped = false;
        // The last failure message: the reason of the document whose failed SCAN record comes
        // next.
        QString lastFailureText;
    };

    void startBatches();
    // Starts a worker on the next documents, in batches sized for workerLimit workers at once;
    // false when nothing is left to scan or the job could not be written.
    bool startNextBatch(int workerLimit);
    void stopWorker(Worker &worker);
    void handleReport(Worker &worker, const Protocol::ReportRecord &record) override;
    void onDone(Worker &worker, const Protocol::DoneSummary &summary) override;
    void onWorkerError(Worker &worker, bool failedToStart) override;
    void onWorkerEnded(Worker &worker, int exitCode, WorkerEnd end) override;
    void onWorkerErrorOutput(Worker &worker, const QString &text) override;
    // Scan processes are the scanner's own, not among the run's children of the host.
    QObject *processParent() override;

    QHash<const Worker *, Batch> batches;
    bool resumeScheduled = false;
};
