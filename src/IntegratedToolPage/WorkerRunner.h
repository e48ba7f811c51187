#pragma once

#include "IntegratedTools.h"
#include "protocol/reportlinereader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

class RunHost;
class QProcess;

// What the slimming and layer-export runs share: worker processes, each started with a job file,
// whose report records and standard error drive the page, and whose ends are handled exactly
// once each. The slimming run keeps several at once; the layer-export run one. A runner is a
// child of its page and reaches it only through RunHost (RunHost.h): the page's list, rows and
// run display.
//
// Declares no signals or slots: the process's notifications are connected to function objects
// with the runner as context, so deleting the runner cuts them all.
class WorkerRunner : public QObject
{
public:
    explicit WorkerRunner(RunHost &host);
    // Closing the page during a run waits for every running worker (see the definition).
    ~WorkerRunner() override;

    // The start button's action on the runner's host.
    virtual void start() = 0;

protected:
    // How a worker process ended: with an exit code of its own, or without one because it could
    // not be started or crashed (the exit code is then meaningless).
    enum class WorkerEnd { Exited, FailedToStart, Crashed };

    // One worker process of the run with its job file and the state of its output.
    struct Worker
    {
        QProcess *process = nullptr;
        // Unread bytes of the worker's standard output, cut into report records as lines complete.
        Protocol::ReportLineReader outputBuffer;
        // The job file; empty once it has been removed.
        QString jobFilePath;
        // Tells this worker's queued notifications from those of a later one.
        quint64 serial = 0;
        bool outputSliceScheduled = false;
        // Since its output was last handled (see readyReadStandardOutput in startWorkerProcess).
        QElapsedTimer sinceOutputHandled;
        // The end as reported, booked once the output is drained.
        bool endPending = false;
        int pendingExitCode = 0;
        WorkerEnd pendingEnd = WorkerEnd::Exited;
    };

    // The worker `fileName` in the folder of `tool`'s helper program. Empty when no helper could
    // be provided: joining the file name to the folder of an empty path would name a worker in
    // whatever folder happens to be current.
    static QString workerBesideHelper(IntegratedTools::Tool tool, const QString &fileName);
    // The checks every run makes first: no worker running, and files to work on (the user is
    // told when the list is empty). Puts the rows (and paths) in the order the header shows.
    bool readyForRun();
    // Creates a worker process, connects its notifications and starts `program` with "--job"
    // and `jobFilePath`, in the program's own folder; the worker joins `workers`. An empty
    // program fails to start and is reported through onWorkerError like any other failed start.
    // `beforeStart` sees the worker before its process starts: a start that fails may be
    // reported, and the worker's end booked, before this returns.
    void startWorkerProcess(const QString &program, const QString &jobFilePath,
                            const QProcessEnvironment &environment =
                                QProcessEnvironment::systemEnvironment(),
                            const std::function<void(Worker &)> &beforeStart = {});
    // Detaches the ended worker and forgets it: nothing its process still reports reaches the
    // runner. The reference is dangling afterwards.
    void releaseWorkerProcess(Worker &worker);

    // One report record. LOG, PROGRESS and ERROR are handled alike for every run; ITEM is
    // ignored here and DONE goes to onDone.
    virtual void handleReport(Worker &worker, const Protocol::ReportRecord &record);
    virtual void onDone(Worker &worker, const Protocol::DoneSummary &summary) = 0;
    // A PROGRESS record's units as the bar shows them; by default as the worker counts them.
    virtual void mapProgress(Worker &worker, double *current, qint64 *total);
    // A process error; `failedToStart` when the process could not be started.
    virtual void onWorkerError(Worker &worker, bool failedToStart) = 0;
    // The end of the worker process, after its last output was read and its job file removed.
    virtual void onWorkerEnded(Worker &worker, int exitCode, WorkerEnd end) = 0;
    // The parent of the runner's worker processes: the page, as every object of a run; a runner
    // whose processes are no part of the page's run keeps them itself.
    virtual QObject *processParent();
    // A piece of the worker's standard error, trimmed and not empty; shown in the page log.
    virtual void onWorkerErrorOutput(Worker &worker, const QString &text);

    // Handles the end of a worker once: a later notification finds it gone. The end is booked
    // after the last of the worker's output has been handled, which may take further turns of
    // the event loop (see readWorkerOutput).
    void onWorkerFinished(Worker &worker, int exitCode, WorkerEnd end = WorkerEnd::Exited);
    // The clock time a log line of the worker's output is stamped with: the time of the slice
    // of output it came in (see readWorkerOutput), or now.
    QString sliceTimeText();

    RunHost &host;
    // A worker's output is handled at most once in this time: output that arrives sooner after
    // the last handling waits for the rest of it, with whatever follows meanwhile. A worker writes
    // its report lines as its work goes on, in many small writes, and each handling costs the page
    // its updates and a paint. Far below what anyone notices; the end of a worker is handled at
    // once, with all of its output. 0 handles every piece of output as it comes.
    qint64 outputGatherMilliseconds = 50;
    // The running workers, in the order they were started.
    QList<Worker *> workers;

private:
    // Handles one slice of the worker's output and, while more waits, asks for another turn of
    // the event loop: a worker that floods its output (on Windows the pipe reader may hand over
    // megabytes in one notification) never keeps the window from repainting and answering.
    void readWorkerOutput(quint64 serial);
    // Asks for readWorkerOutput after `delayMilliseconds`, unless it has been asked for already.
    void scheduleOutputSlice(Worker &worker, int delayMilliseconds = 0);
    void readWorkerErrors(Worker &worker);
    // The running worker of that serial number; null once it has been released.
    Worker *workerOf(quint64 serial) const;

    quint64 lastSerial = 0;
    // Slices of output being handled (one may end a worker, whose booking may begin another),
    // and the clock time of their log lines, taken at the first.
    int slicesOpen = 0;
    QString logTimeText;
};
