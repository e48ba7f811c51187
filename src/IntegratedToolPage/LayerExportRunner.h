#pragma once

#include "WorkerRunner.h"

// The layer-export run: one job for the whole list, run by the layer-export worker as a child
// process whose report records drive the page; its exit code decides every row's result.
class LayerExportRunner : public WorkerRunner
{
public:
    explicit LayerExportRunner(RunHost &host);

    void start() override;

private:
    void onDone(Worker &worker, const Protocol::DoneSummary &summary) override;
    void onWorkerError(Worker &worker, bool failedToStart) override;
    void onWorkerEnded(Worker &worker, int exitCode, WorkerEnd end) override;

    // The program of the running job, named when it cannot be started.
    QString workerProgram;
};
