#pragma once

#include "IntegratedTools.h"
#include "protocol/reportlinereader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProcess;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;
class ToolDropTree;

// The whole working surface of a tool window: header with title and settings/help buttons, the
// list actions, the tool's options, the file list, status and progress, the run log and the
// start button. One class builds the page of each of the three tools; the tool given to the
// constructor decides which rows, options and texts appear.
//
// Declares no signals or slots. Children's signals are connected to function objects, and the
// host is reached through the three request handlers.
//
// Option widgets are not kept in members (apart from layerOutputEdit); they carry fixed object
// names and are looked up by name when a run starts:
//   zuv-evir:     "psdDeepClean"
//   layer-export: "layerOutputDirectory", "layerTrimTransparency", "layerSizingMode"
//   image-resize: "imageSizeRule", "imageFillRule", "imageCentered", "imageOutputPng",
//                 "imageRecursive", "imageOutputDirectory"
class IntegratedToolPage : public QWidget
{
public:
    using RequestHandler = std::function<void()>;

    IntegratedToolPage(IntegratedTools::Tool tool, QWidget *parent, bool showHeaderButtons);
    ~IntegratedToolPage() override;

    // The host's reactions to the back button and the header's settings and help buttons. Each
    // setter replaces (and destroys) the previous handler; an empty handler makes the click do
    // nothing.
    void setCloseRequestHandler(RequestHandler handler);
    void setSettingsRequestHandler(RequestHandler handler);
    void setHelpRequestHandler(RequestHandler handler);

    // While a run is in progress only the start button and the file list are disabled; the
    // choose, clear, remove and back buttons and all options stay usable.
    void setRunning(bool running);
    // True from the start of a run until its end (between the batches of a slimming run too).
    bool isRunning() const;

    // --- File list --------------------------------------------------------------------------

    // Expands folders (into subfolders when `recursive`), keeps files of the tool's types that
    // are not listed yet (compared as the file system compares names: Platform::samePath),
    // appends a row per file and reports the counts in the page log and the runtime log.
    void addPaths(const QStringList &paths, bool recursive);
    void chooseFiles();
    void chooseFolders();
    void clearFileList();
    // The remove button's action: like deleteSelectedRows, plus a page-log line.
    void removeSelectedFiles();
    // The Delete key's action: removes the selected rows without a page-log line.
    void deleteSelectedRows();
    // Rewrites the count, total size and supported types under the list.
    void refreshSelectionSummary();
    // Sets the status column of the first row whose path is `path` (Platform::samePath), and the
    // row's tool tip (the reason of a failure; empty clears it).
    void setFileStatus(const QString &path, const QString &text, const QString &toolTip = QString());

    // --- Runs -------------------------------------------------------------------------------

    // The start button's action; dispatches on the tool.
    void startProcessing();

    // "HH:MM:SS" with at least two digits each (hours may have more); "--:--:--" when negative.
    static QString formatDuration(qint64 seconds);

    // Read access for the host, the runners and tests. Set once by the constructor.
    IntegratedTools::Tool tool;
    ToolDropTree *fileList = nullptr;
    QLabel *countsLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *elapsedLabel = nullptr;   // null on the image-resize page
    QLabel *remainingLabel = nullptr; // null on the image-resize page
    QProgressBar *progressBar = nullptr;
    QTextEdit *logView = nullptr;
    QLineEdit *layerOutputEdit = nullptr; // layer-export page only
    QPushButton *startButton = nullptr;

private:
    QProcess *workerProcess = nullptr;

public:
    QTimer *tickTimer = nullptr;

private:
    QElapsedTimer runClock;
    // Unread bytes of the worker's standard output, cut into report records as lines complete.
    Protocol::ReportLineReader outputBuffer;
    QString jobFilePath;

public:
    // Absolute paths of the listed files, in row order; each equals its row's identity string.
    QStringList selectedPaths;

private:
    QStringList pendingPaths;
    QStringList batchPaths;
    int dispatchedCount = 0;
    int completedCount = 0;
    int failedCount = 0;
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
    qint64 batchBytesSaved = 0;

    bool runInProgress = false;

    RequestHandler closeRequestHandler;
    RequestHandler settingsRequestHandler;
    RequestHandler helpRequestHandler;

    // Construction, one part of the page each.
    void applyPageStyle();
    QWidget *buildHeader(bool showHeaderButtons);
    void buildBody(QWidget *body);
    void buildOptionRow(QHBoxLayout *row);
    void connectFileList();

    // Fills a line edit from a folder dialog; a cancelled dialog leaves it as it is.
    void chooseOutputFolder(QLineEdit *edit, const QString &title);

    // Page-log lines, always shown as plain text (worker output and paths may contain '<').
    void appendLog(const QString &line);
    static QString currentTimeText();
    static QString dataSizeText(qint64 bytes);
    // Removes the selected rows and their paths; returns how many rows were selected.
    int removeSelectedRows();
    void storeSelectedPaths();
    // Status column of every row; clears the rows' tool tips.
    void setAllFileStatuses(const QString &text);
    // Status texts of every row whose path is `path` (Platform::samePath).
    QStringList fileStatusesOf(const QString &path) const;

    // The slimming page: every tool value other than image resize and layer export.
    bool isSlimmingPage() const;

    // Runners.
    void startSlimmingRun();
    // The checks both worker runs make first: no worker running, and files to work on (the
    // user is told when the list is empty).
    bool readyForWorkerRun();
    // Puts the progress display into its running state (busy bar, zeroed clocks) and disables
    // the page for the run.
    void beginRunDisplay(const QString &status);
    void startNextSlimmingBatch();
    void abandonRunWithoutJobFile(int batchLength);
    void finishSlimmingRun();
    void startLayerExport();
    void launchImageResize();
    // Creates the worker process, connects its notifications to the report handlers and starts
    // `program` with "--job" and the job file, in the program's own folder. The error handler
    // learns whether the notification reports a failed start.
    void startWorkerProcess(const QString &program,
                            void (IntegratedToolPage::*errorHandler)(bool failedToStart));

    // Report handling.
    void readWorkerOutput();
    void handleReport(const Protocol::ReportRecord &record);
    void updateProgress(const Protocol::ReportRecord &record);
    // A slimming batch's progress (current of the batch's count × 100) as the share of the
    // whole run's weight that is done, from 0 to 1 (more when the worker reports beyond its end).
    double runShareDone(int batchCurrent) const;
    void readWorkerErrors();
    void onSlimmingWorkerError(bool failedToStart);
    void onExportWorkerError(bool failedToStart);
    // How a worker process ended: with an exit code of its own, or without one because it could
    // not be started or crashed (the exit code is then meaningless).
    enum class WorkerEnd { Exited, FailedToStart, Crashed };
    void onWorkerFinished(int exitCode, WorkerEnd end = WorkerEnd::Exited);
    void finishSlimmingBatch(int exitCode, WorkerEnd end);
    void finishLayerExport(int exitCode);
    void updateElapsedTime();
};
