#pragma once

#include "WorkerRunner.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The slimming run of the zuv-evir page: checks and confirmations before a run, the batches of
// at most 20 documents (a very large document alone), one worker process per batch, the booking
// of each batch's results into the run's totals, and the run summary. Progress follows the
// documents' sizes across the whole run.
class SlimmingBatchRunner : public WorkerRunner
{
public:
    explicit SlimmingBatchRunner(IntegratedToolPage &page);

    void start() override;

private:
    // The worker beside the extracted copy that the helper location provides; asked again for
    // every batch, since the copy may have to be extracted anew.
    static QString workerPath();
    void startNextBatch();
    void abandonRunWithoutJobFile(int batchLength);
    void finishRun();

    void handleReport(const Protocol::ReportRecord &record) override;
    void onDone(const Protocol::DoneSummary &summary) override;
    void mapProgress(double *current, qint64 *total) const override;
    void onWorkerError(bool failedToStart) override;
    void onWorkerEnded(int exitCode, WorkerEnd end) override;

    // A batch's progress (current of the batch's count × 100) as the share of the whole run's
    // weight that is done, from 0 to 1 (more when the worker reports beyond its end).
    double runShareDone(int batchCurrent) const;
    // Sets `status` on every path of the batch whose rows all still show "等待处理": a row that
    // already shows a result (an ITEM record) keeps it.
    void setUntouchedBatchStatuses(const QString &status);

    // Paths not yet given to a worker, in list order, and those of the running batch.
    QStringList pendingPaths;
    QStringList batchPaths;
    // Documents handed to workers before the running batch.
    int dispatchedCount = 0;
    int completedCount = 0;
    int failedCount = 0;
    int unchangedCount = 0; // documents with nothing to remove, left untouched
    qint64 bytesSavedTotal = 0;
    // Progress weights of the run's documents, in run order, as running sums: runWeightSums[i]
    // is the weight of the documents before document i (the last entry the whole run's). A
    // document weighs its size in bytes, so a large one takes its share of bar and estimate.
    QList<qint64> runWeightSums;
    bool batchDoneSeen = false;
    // The last failure message of the running batch, in the current language: the tool tip of
    // the row that the ITEM record after it marks as failed.
    QString lastFailureText;
    int batchExported = 0;
    int batchFailed = 0;
    int batchUnchanged = 0;
    qint64 batchBytesSaved = 0;
    // The running batch's own per-document results (ITEM records, once per document of the
    // batch), which count when its worker ends without DONE; and the bytes the worker said it
    // saved on the document whose ITEM comes next.
    QSet<QString> batchResultPaths;
    int batchItemsDone = 0;
    int batchItemsFailed = 0;
    int batchItemsUnchanged = 0;
    qint64 batchItemBytesSaved = 0;
    qint64 lastCompletedBytes = 0;
};
