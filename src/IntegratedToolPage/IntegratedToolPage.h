#pragma once

#include "IntegratedTools.h"
#include "RunHost.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;
class QTimer;
class QVBoxLayout;
class BackgroundScanner;
class PageTimingProbe;
class QTreeWidgetItem;
class ToolDropTree;
class WorkerRunner;

namespace Protocol {
struct LayerExportJob;
}

// The whole working surface of a tool window: header with title and settings/help buttons, the
// list actions, the tool's options, the file list, status and progress, the run log and the
// start button. One class builds the page of each of the three tools; the tool given to the
// constructor decides which rows, options and texts appear.
//
// The page shows, draws and forwards: a run's state and steps belong to its runner
// (SlimmingBatchRunner on the slimming page, LayerExportRunner on the layer-export page), which
// reads the options and the list and draws through the page's RunHost side (RunHost.h) only.
// The image-resize page only launches a program and keeps no run.
//
// Declares no signals or slots. Children's signals are connected to function objects, and the
// host is reached through the three request handlers.
//
// The option widgets are kept in typed members; they also carry fixed object names, on which the
// style sheet and the tests select:
//   zuv-evir:     "psdDeepClean"
//   layer-export: "layerOutputDirectory", "layerTrimTransparency", "layerSizingMode"
//   image-resize: "imageSizeRule", "imageFillRule", "imageCentered", "imageOutputPng",
//                 "imageRecursive", "imageOutputDirectory"
class IntegratedToolPage : public QWidget, public RunHost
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
    bool isRunning() const override;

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
    // Reads every listed file's size again and rewrites the count, total size and supported
    // types under the list.
    void refreshSelectionSummary() override;
    // Sets the status column of the first row whose path is `path` (Platform::samePath), and the
    // row's tool tip (the reason of a failure; empty clears it).
    void setFileStatus(const QString &path, const QString &text,
                       const QString &toolTip = QString()) override;
    // Status column of every row; clears the rows' tool tips.
    void setAllFileStatuses(const QString &text) override;
    // Status texts of every row whose path is `path` (Platform::samePath).
    QStringList fileStatusesOf(const QString &path) const override;

    // True when a row lists `path` (Platform::samePath).
    bool isListed(const QString &path) const override;

    // Puts the rows in the order the header shows now, should a burst of changes have held the
    // sort back, and the paths with them. A run calls this before it reads the paths' order.
    void settleRowOrder() override;

    // --- What a run would remove (slimming page) --------------------------------------------
    //
    // The background scan fills the removable column; each row keeps what the scan found with
    // the state of the file (Platform::FileIdentity) taken just before the worker was given it.

    // ScanState and ScanResult: RunHost.h.
    // Documents whose figures are unknown and that no scan worker has been given yet, in row
    // order, at most `limit` of them.
    QStringList pathsToScan(int limit) const override;
    // A scan worker is about to be given these documents: they are not given out again unless
    // forgotten, and each one's state is taken now, before the worker can read it.
    void markScanAttempted(const QStringList &paths) override;
    void forgetScanAttempts(const QStringList &paths) override;
    // Writes a document's scan into its row and the counts line.
    void setScanResult(const QString &path, const ScanResult &result) override;
    ScanResult scanResultOf(const QString &path) const;
    // Forgets what is known of these documents, or of every listed one, and has them scanned
    // again.
    void rescan(const QStringList &paths) override;
    void rescanAll();
    // True when the scan found nothing to remove and the file is still in the state it was in
    // before the scan worker read it (size, modification and change times, identity on its
    // volume), so a run may leave it out.
    bool isKnownClean(const QString &path) const override;
    // The page's background scan; null on the other pages.
    BackgroundScanner *scanner = nullptr;
    // The benchmark's figures (PageTimingProbe.h); null unless asked for by the environment.
    PageTimingProbe *timingProbe = nullptr;

    // After a run replaced a document: its size column shows the new size, and the row's tool
    // tip the size before and after.
    void showSizeAfterRun(const QString &path) override;

    // --- Runs -------------------------------------------------------------------------------

    // The start button's action: the page's runner starts a run, or the image-resize program is
    // launched.
    void startProcessing();

    // The options as the runners read them when a run or batch starts.
    bool deepCleanChecked() const override;
    // Writes the layer-export options into `job`; options the page lacks keep the job's defaults.
    void applyLayerExportOptions(Protocol::LayerExportJob *job) const override;

    // --- Run display (drawn for the runners) ------------------------------------------------

    // Page-log lines, always shown as plain text (worker output and paths may contain '<').
    void appendLog(const QString &line) override;
    void beginLogLines() override;
    void endLogLines() override;
    // The status text; a progress display held back (showProgress) is shown first.
    void showStatus(const QString &text) override;
    // The running state of the display: busy bar, zeroed clocks, the elapsed-time ticker
    // started, and the page disabled for the run.
    void beginRunDisplay(const QString &status) override;
    // Progress `current` of `total` units, and the remaining-time estimate from the time the
    // run has taken so far. `current` may lie outside 0 … total (the bar is held within it).
    // Shown at most once in progressDisplayInterval: a record that comes sooner is held back
    // (the latest replacing any held one) and shown when the interval has passed, or before
    // any other change of the run display, so that the display never goes back to an older
    // state. The worker's status text is put in the page's language as it is shown.
    void showProgress(double current, qint64 total, const QString &workerStatus) override;
    static constexpr int progressDisplayInterval = 100; // milliseconds
    // The end of a run: the ticker stopped, and the page enabled again.
    void endRunDisplay() override;
    // A full bar of `maximum` units (when 0: of the units the bar counts now, 100 when it counts
    // none), and no time remaining.
    void showRunComplete(int maximum) override;

    // "HH:MM:SS" with at least two digits each (hours may have more); "--:--:--" when negative.
    static QString formatDuration(qint64 seconds);
    // The clock time and size texts: PageTexts.h.

    // The page as its runners see it (RunHost.h).
    IntegratedTools::Tool hostTool() const override { return tool; }
    QWidget *hostWidget() override { return this; }
    BackgroundScanner *backgroundScanner() const override { return scanner; }
    const QStringList &listedPaths() const override { return selectedPaths; }

    // Read access for the host, the runners and tests. Set once by the constructor.
    IntegratedTools::Tool tool;
    ToolDropTree *fileList = nullptr;
    QLabel *countsLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *elapsedLabel = nullptr; // null on the image-resize page
    QLabel *remainingLabel = nullptr; // null on the image-resize page
    QProgressBar *progressBar = nullptr;
    // Plain text laid out as far as it is shown: a run's log of many thousand lines costs the
    // lines on screen, not a layout (and shaping) of every line as it comes.
    QPlainTextEdit *logView = nullptr;
    QLineEdit *layerOutputEdit = nullptr; // layer-export page only
    QPushButton *startButton = nullptr;
    QTimer *tickTimer = nullptr;

    // Absolute paths of the listed files, in row order; each equals its row's identity string.
    QStringList selectedPaths;

private:
    // Option widgets; null on the pages that do not show them.
    QCheckBox *deepCleanBox = nullptr;
    QCheckBox *layerTrimBox = nullptr;
    QComboBox *layerSizingCombo = nullptr;
    QLabel *layerSelectedCountLabel = nullptr;
    QComboBox *imageSizeRuleCombo = nullptr;
    QComboBox *imageFillRuleCombo = nullptr;
    QCheckBox *imageCenteredBox = nullptr;
    QCheckBox *imageOutputPngBox = nullptr;
    QCheckBox *imageRecursiveBox = nullptr;
    QLineEdit *imageOutputEdit = nullptr;

    // The run of the slimming or layer-export page; null on the image-resize page. A child of
    // the page, deleted first when the page goes.
    WorkerRunner *runner = nullptr;

    // Elapsed time of the run on display; invalid until the first run starts.
    QElapsedTimer runClock;
    // The progress display held back (see showProgress), since when the last one is shown, and
    // the timer that shows a held one.
    struct HeldProgress
    {
        double current = 0.0;
        qint64 total = 0;
        QString workerStatus;
    };
    std::optional<HeldProgress> heldProgress;
    QElapsedTimer sinceProgressShown;
    QTimer *progressTimer = nullptr;
    void drawProgress(double current, qint64 total, const QString &workerStatus);
    void showHeldProgress();
    // Open batches of log lines (beginLogLines), and whether the log showed its end when the
    // outermost began.
    int logLineBatches = 0;
    bool logAtEndBeforeBatch = false;
    void scrollLogToEndIf(bool atEnd);
    bool runInProgress = false;

    RequestHandler closeRequestHandler;
    RequestHandler settingsRequestHandler;
    RequestHandler helpRequestHandler;

    // Construction: the style, the header, and the body's sections from top to bottom.
    void applyPageStyle();
    QWidget *buildHeader(bool showHeaderButtons);
    void buildBody(QWidget *body);
    void buildActionRow(QVBoxLayout *layout, QWidget *body);
    void buildOptionRow(QHBoxLayout *row);
    void buildImageOutputRow(QVBoxLayout *layout, QWidget *body);
    // An output folder row: label, line edit, a browse button that fills the edit from a folder
    // dialog and a restore button that empties it. Texts are catalogue sources.
    struct OutputFolderRow
    {
        const char *objectName;
        QString label;
        QString placeholder;
        QString browseText;
        QString restoreText;
        QString dialogTitle;
        int spacing; // -1: the layout's default
    };
    QLineEdit *buildOutputFolderRow(QVBoxLayout *layout, QWidget *body, const OutputFolderRow &row);
    void buildFileList(QVBoxLayout *layout);
    void buildLayerExportRows(QVBoxLayout *layout, QWidget *body);
    void buildStatusRows(QVBoxLayout *layout, QWidget *body);
    void buildLogSection(QVBoxLayout *layout, QWidget *body);
    void buildStartRow(QVBoxLayout *layout, QWidget *body);
    void connectFileList();

    // Fills a line edit from a folder dialog; a cancelled dialog leaves it as it is.
    void chooseOutputFolder(QLineEdit *edit, const QString &title);

    // Removes the selected rows and their paths; returns how many rows were selected.
    int removeSelectedRows();
    void storeSelectedPaths();
    // Takes the paths' order from the rows (after the list was sorted).
    void takePathOrderFromRows();
    // The row of `path`, or null; rows are found through rowsByKey.
    QTreeWidgetItem *rowOf(const QString &path) const;
    // The rows by Platform::pathComparisonKey of their paths.
    QHash<QString, QTreeWidgetItem *> rowsByKey;
    // The removable column of one row, from its scan state.
    void showScanState(QTreeWidgetItem *row);
    // What the documents scanned so far would give back; -1 while no figure is known.
    qint64 removableTotal() const;
    // Refreshes the counts line once after the current burst of changes (at most every 100 ms).
    void scheduleSummaryRefresh();
    bool summaryRefreshPending = false;
    // Running sums behind the counts line, kept as rows come, change and go, so that a
    // refresh never walks the list: the sizes the size column shows, and the figures the scan
    // found (`figureCount` rows with a figure: clean or removable). A row's size counts as
    // ToolFileRow::countedBytes.
    qint64 listedBytes = 0;
    qint64 removableBytes = 0;
    int figureCount = 0;
    // Rewrites the counts line from the running sums, without reading any file.
    void showSummary();
    // Adds (sign 1) or takes away (sign -1) the row's size or its scan figure.
    void bookSize(const QTreeWidgetItem *row, int sign);
    void bookFigure(const QTreeWidgetItem *row, int sign);
    // Rows before this place have a figure or are with a scan worker: pathsToScan starts here,
    // so that giving out batches does not walk the whole list each time. Set back to 0 whenever
    // a row may become unknown again or the rows change their order. Moved on by pathsToScan,
    // which changes nothing else.
    mutable int scanCursor = 0;
    // A change to the column the list is sorted by would move its row at once, which costs a
    // pass over every row (the view's layout, the paths' order) per change: during a burst of
    // changes the sort is held back and done once the changes held reach a share of the rows
    // (heldSortLimit), when no change has come for a moment, when the header's sort column or
    // order changes, or when a run asks for the order (settleRowOrder). A count, not the clock,
    // decides during a burst, so that the sorts per change do not depend on how fast the
    // changes come.
    void holdSortFor(int column);
    // Changes held before the rows are sorted again: a quarter of the rows, at least 100, so
    // that a sort's pass over the rows costs each change a few reads whatever the list's length.
    int heldSortLimit() const;
    bool sortHeld = false;
    int heldSortChanges = 0;
    // Runs settleRowOrder: at once when enough changes are held, otherwise after a quiet moment.
    QTimer *sortTimer = nullptr;
    // Sizes the columns that fit their contents, once after a change of the rows rather than on
    // every change of a cell.
    void fitColumns();
    // Marks the row's figure unknown and not asked for (booking it out of the sums).
    void forgetFigure(QTreeWidgetItem *row);

    void launchImageResize();
    QStringList imageResizeArguments() const;
    void updateElapsedTime();
};
