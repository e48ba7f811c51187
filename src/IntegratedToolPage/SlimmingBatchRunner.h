#pragma once

#include "WorkerRunner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The settings key of "Keep modification dates" (a bool; off when missing), set in the settings
// dialog: every batch reads it again, so a change during a run applies from the next batch on.
inline constexpr char keepModificationDatesKey[] = "slimming/keepModificationDates";

// The slimming run of the zuv-evir page: checks and confirmations before a run, the batches of
// at most 20 documents (a very large document alone) cut so that the batches running at once get
// about equal shares, a worker process per batch with up to one batch a core (at most 8) at once,
// the booking of each batch's results into the run's totals, and the run summary. Progress
// follows the documents' sizes across the whole run.
class SlimmingBatchRunner : public WorkerRunner
{
public:
    explicit SlimmingBatchRunner(RunHost &host);

    void start() override;

    // Batches run at once: one a core, at most 8 (FOLIVRA_SLIMMING_PROCESSES, from 1 to 8,
    // sets another number).
    static int parallelBatchLimit();

private:
    // A batch as cut at the start of the run: the next `length` documents of the queue.
    struct PlannedBatch
    {
        int length = 0;
        bool veryLarge = false;
    };
    // Cuts a run's documents, of these sizes in list order, into batches for `parallel` batches
    // at once (see the definition).
    static QList<PlannedBatch> planBatches(const QList<qint64> &sizes, int parallel);

    // One running batch: its documents and what its worker has reported so far.
    struct Batch
    {
        QStringList paths;
        // Its first document's place in the run.
        int first = 0;
        bool veryLarge = false;
        bool doneSeen = false;
        // The last failure message, in the current language: the tool tip of the row that the
        // ITEM record after it marks as failed.
        QString lastFailureText;
        int exported = 0;
        int failed = 0;
        int unchanged = 0; // documents with nothing to remove, left untouched
        qint64 bytesSaved = 0;
        // The batch's own per-document results (ITEM records, once per document), which count
        // when its worker ends without DONE; and the bytes the worker said it saved on the
        // document whose ITEM comes next.
        QSet<QString> resultPaths;
        int itemsDone = 0;
        int itemsFailed = 0;
        int itemsUnchanged = 0;
        qint64 itemBytesSaved = 0;
        qint64 lastCompletedBytes = 0;
        // The weight of its documents done, as its last PROGRESS record put it.
        double weightDone = 0.0;
    };

    // The worker beside the extracted copy that the helper location provides; asked again for
    // every batch, since the copy may have to be extracted anew.
    static QString workerPath();
    // Starts batches while there are cores free and documents waiting; ends the run when
    // nothing waits and nothing runs. A very large document waits for every running batch to
    // end and runs alone.
    void startBatches();
    bool startNextBatch();
    void abandonRunWithoutJobFile(const QStringList &paths);
    void finishRun();

    void handleReport(Worker &worker, const Protocol::ReportRecord &record) override;
    void onDone(Worker &worker, const Protocol::DoneSummary &summary) override;
    void mapProgress(Worker &worker, double *current, qint64 *total) override;
    void onWorkerError(Worker &worker, bool failedToStart) override;
    void onWorkerEnded(Worker &worker, int exitCode, WorkerEnd end) override;

    // A batch's progress (current of the batch's count × 100) as the weight of its documents
    // done (more than their weight when the worker reports beyond its end).
    double batchWeightDone(const Batch &batch, int batchCurrent) const;
    // The weight of the run's documents from `first` on, `length` of them.
    qint64 weightOf(int first, qsizetype length) const;
    // Sets `status` on every path of the batch whose rows all still show "等待处理": a row that
    // already shows a result (an ITEM record) keeps it.
    void setUntouchedBatchStatuses(const Batch &batch, const QString &status);

    // The run's documents, in list order: the listed ones less those the scan found clean.
    QStringList runPaths;
    // Paths not yet given to a worker, in list order, and the batches they are cut into.
    QStringList pendingPaths;
    QList<PlannedBatch> plannedBatches;
    // Batches run at once, as read at the start of the run.
    int batchLimit = 1;
    // Documents the run replaced: their sizes change and their figures are taken again.
    QStringList slimmedPaths;
    // The running batches, by worker.
    QHash<const Worker *, Batch> batches;
    // Documents handed to workers so far.
    int dispatchedCount = 0;
    int completedCount = 0;
    int failedCount = 0;
    int unchangedCount = 0; // documents with nothing to remove, left untouched
    qint64 bytesSavedTotal = 0;
    // Progress weights of the run's documents, in run order, as running sums: runWeightSums[i]
    // is the weight of the documents before document i (the last entry the whole run's). A
    // document weighs its size in bytes, so a large one takes its share of bar and estimate.
    QList<qint64> runWeightSums;
    // From the start of a run to its summary.
    bool runActive = false;
    // The weight of the documents of the batches that have ended.
    qint64 endedWeight = 0;
};
