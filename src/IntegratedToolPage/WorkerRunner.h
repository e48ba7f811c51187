#pragma once

#include "IntegratedTools.h"
#include "protocol/reportlinereader.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

class IntegratedToolPage;
class QProcess;

// What the slimming and layer-export runs share: one worker process at a time, started with a
// job file, whose report records and standard error drive the page, and whose end is handled
// exactly once. A runner is a child of its page and draws through the page's run display.
//
// Declares no signals or slots: the process's notifications are connected to function objects
// with the runner as context, so deleting the runner cuts them all.
class WorkerRunner : public QObject
{
public:
    explicit WorkerRunner(IntegratedToolPage &page);
    // Closing the page during a run waits for the running worker (see the definition).
    ~WorkerRunner() override;

    // The start button's action on the runner's page.
    virtual void start() = 0;

protected:
    // How a worker process ended: with an exit code of its own, or without one because it could
    // not be started or crashed (the exit code is then meaningless).
    enum class WorkerEnd { Exited, FailedToStart, Crashed };

    // The worker `fileName` in the folder of `tool`'s helper program. Empty when no helper could
    // be provided: joining the file name to the folder of an empty path would name a worker in
    // whatever folder happens to be current.
    static QString workerBesideHelper(IntegratedTools::Tool tool, const QString &fileName);
    // The checks every run makes first: no worker running, and files to work on (the user is
    // told when the list is empty).
    bool readyForRun();
    // Creates the worker process, connects its notifications and starts `program` with "--job"
    // and `jobFilePath`, in the program's own folder. An empty program fails to start and is
    // reported through onWorkerError like any other failed start.
    void startWorkerProcess(const QString &program,
                            const QProcessEnvironment &environment =
                                QProcessEnvironment::systemEnvironment());
    // Detaches the ended process: nothing it still reports reaches the runner.
    void releaseWorkerProcess();

    // One report record. LOG, PROGRESS and ERROR are handled alike for every run; ITEM is
    // ignored here and DONE goes to onDone.
    virtual void handleReport(const Protocol::ReportRecord &record);
    virtual void onDone(const Protocol::DoneSummary &summary) = 0;
    // A PROGRESS record's units as the bar shows them; by default as the worker counts them.
    virtual void mapProgress(double *current, qint64 *total) const;
    // A process error; `failedToStart` when the process could not be started.
    virtual void onWorkerError(bool failedToStart) = 0;
    // The end of the worker process, after its last output was read and its job file removed.
    virtual void onWorkerEnded(int exitCode, WorkerEnd end) = 0;

    // Handles the end of the current worker once: a later notification finds no worker. The end
    // is booked after the last of the worker's output has been handled, which may take further
    // turns of the event loop (see readWorkerOutput).
    void onWorkerFinished(int exitCode, WorkerEnd end = WorkerEnd::Exited);

    IntegratedToolPage &page;
    // The running worker process; null while no worker runs.
    QProcess *workerProcess = nullptr;
    // Unread bytes of the worker's standard output, cut into report records as lines complete.
    Protocol::ReportLineReader outputBuffer;
    // The job file of the running worker; empty while no job exists.
    QString jobFilePath;

private:
    // Handles one slice of the worker's output and, while more waits, asks for another turn of
    // the event loop: a worker that floods its output (on Windows the pipe reader may hand over
    // megabytes in one notification) never keeps the window from repainting and answering.
    void readWorkerOutput();
    void scheduleOutputSlice();
    void readWorkerErrors();

    bool outputSliceScheduled = false;
    // The end of the worker as reported, booked once its output is drained.
    bool endPending = false;
    int pendingExitCode = 0;
    WorkerEnd pendingEnd = WorkerEnd::Exited;
};
