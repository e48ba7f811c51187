#pragma once

// Shared pieces of the runner tests: answering the page's message boxes without blocking, reading
// the page's log and status column, documents on disk, and the stand-in worker's records.

#include "IntegratedToolPage.h"
#include "TestSandbox.h"
#include "ToolDropTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidgetItem>

#include <functional>

namespace RunTest {

// One message box as the page showed it.
struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Watches for the page's modal message boxes while it lives, records each one and clicks an
// answer: the next of `answers` when one is queued, otherwise Yes when the box offers it, else
// OK. The page's boxes run their own event loop, in which the watch timer keeps firing.
class MessageBoxAnswerer
{
public:
    MessageBoxAnswerer()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { answerOpenBox(); });
        timer.start();
    }

    QList<SeenBox> seen;
    QList<QMessageBox::StandardButton> answers;

private:
    void answerOpenBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == lastBox)
            return;
        lastBox = box;
        SeenBox record;
        record.title = box->windowTitle();
        record.text = box->text();
        record.icon = box->icon();
        record.buttons = box->standardButtons();
        if (box->defaultButton())
            record.defaultButton = box->standardButton(box->defaultButton());
        seen.append(record);

        QMessageBox::StandardButton answer = QMessageBox::Ok;
        if (!answers.isEmpty())
            answer = answers.takeFirst();
        else if (box->standardButtons() & QMessageBox::Yes)
            answer = QMessageBox::Yes;
        if (QAbstractButton *button = box->button(answer))
            button->click();
        else
            box->reject();
    }

    QTimer timer;
    QPointer<QMessageBox> lastBox;
};

// The page log, one entry a line, with the "[HH:mm:ss] " prefix of timed lines removed.
inline QStringList logLines(const IntegratedToolPage &page)
{
    static const QRegularExpression timePrefix(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList lines = page.logView->toPlainText().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.remove(timePrefix);
    return lines;
}

// The page log's lines that start with `prefix`, in order.
inline QStringList logLinesStartingWith(const IntegratedToolPage &page, const QString &prefix)
{
    QStringList found;
    for (const QString &line : logLines(page)) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

// The status column, top to bottom.
inline QStringList rowStatuses(const IntegratedToolPage &page)
{
    QStringList statuses;
    for (int i = 0; i < page.fileList->topLevelItemCount(); ++i)
        statuses << page.fileList->topLevelItem(i)->text(3);
    return statuses;
}

// Lets the page's running worker write everything and end while the page hears nothing of it, so
// that all its output still waits unread in the process object when the test lets the page know.
// Returns the ended process, or null when there was none or it did not end in time.
inline QProcess *endWorkerUnheard(IntegratedToolPage &page, int timeoutMs)
{
    // The run's worker is the page's own child; a background scan keeps its processes itself.
    auto *process = page.findChild<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    if (!process)
        return nullptr;
    process->blockSignals(true);
    const bool ended = process->waitForFinished(timeoutMs);
    process->blockSignals(false);
    return ended && process->state() == QProcess::NotRunning ? process : nullptr;
}

// The exit code QProcess reports for the stand-in worker's "crash": the number of the signal
// that ends it (SIGKILL), on Windows the exception code it ends with (an access violation).
#ifdef Q_OS_WIN
constexpr int crashExitCode = int(0xC0000005u);
#else
constexpr int crashExitCode = 9;
#endif

// A file of `size` bytes; sizes beyond a few bytes are sparse (nothing is written).
inline QString makeFile(const QString &folder, const QString &name, qint64 size)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return QString();
    return QFileInfo(path).absoluteFilePath();
}

// Where the slimming page looks for its worker first: the application-local data folder (the
// sandbox's, see TestSupport::Sandbox) joined with the versioned components folder.
inline QString slimmingWorkerFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("components/") + QCoreApplication::applicationVersion());
}

// Where the stand-in slimming worker goes and where it logs its starts (in the sandbox's data
// home); the stand-in reads the log's path from FOLIVRA_FAKE_WORKER_LOG.
inline void useStandInSlimmingWorker(const TestSupport::Sandbox &sandbox, QString &workerPath,
                                     QString &workerLog)
{
    workerPath = QDir(slimmingWorkerFolder()).filePath(QStringLiteral("Tamsley.exe"));
    workerLog = sandbox.dataHome.filePath(QStringLiteral("worker-starts.jsonl"));
    qputenv("FOLIVRA_FAKE_WORKER_LOG", QFile::encodeName(workerLog));
}

// Copies `program` to `target` (replacing it), executable by its owner.
inline bool installProgram(const QString &program, const QString &target);

// While it lives, no slimming worker can be found anywhere: an empty data folder, an empty
// temporary folder, no resource in the test program; a stand-in "Tamsley.exe" waits in the current
// folder, which must never be taken instead. Restores the current folder and the temporary
// folder's variable when it goes.
class NoSlimmingWorker
{
public:
    explicit NoSlimmingWorker(const QString &standIn)
        : savedCurrent(QDir::currentPath()),
          savedTemp(qgetenv(TestSupport::temporaryFolderVariable()))
    {
        valid = emptyData.isValid() && emptyTemp.isValid() && current.isValid()
            && installProgram(standIn, current.filePath(QStringLiteral("Tamsley.exe")));
        qputenv(TestSupport::temporaryFolderVariable(), QFile::encodeName(emptyTemp.path()));
        QDir::setCurrent(current.path());
    }
    ~NoSlimmingWorker()
    {
        QDir::setCurrent(savedCurrent);
        if (savedTemp.isNull())
            qunsetenv(TestSupport::temporaryFolderVariable());
        else
            qputenv(TestSupport::temporaryFolderVariable(), savedTemp);
    }
    NoSlimmingWorker(const NoSlimmingWorker &) = delete;
    NoSlimmingWorker &operator=(const NoSlimmingWorker &) = delete;

    bool isValid() const { return valid; }

private:
    TestSupport::EmptyDataFolder emptyData;
    QTemporaryDir emptyTemp;
    QTemporaryDir current;
    QString savedCurrent;
    QByteArray savedTemp;
    bool valid = false;
};

inline bool installProgram(const QString &program, const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    if (!QFile::copy(program, target))
        return false;
    return QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                             | QFileDevice::ExeOwner);
}

// The stand-in worker's start records, one a start.
inline QList<QJsonObject> workerStarts(const QString &logPath)
{
    QList<QJsonObject> starts;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return starts;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            starts << QJsonDocument::fromJson(line).object();
    }
    return starts;
}

// The job file of one start, parsed.
inline QJsonObject jobOf(const QJsonObject &start)
{
    return QJsonDocument::fromJson(start.value(QStringLiteral("job")).toString().toUtf8()).object();
}

inline QStringList jobFiles(const QJsonObject &start)
{
    return jobOf(start).value(QStringLiteral("files")).toVariant().toStringList();
}

// count small stand-in documents named after nameTemplate ("%1" is the number) in folder.
inline QStringList makeDocuments(const QString &folder, int count,
                                 const QString &nameTemplate = QStringLiteral("doc%1.psd"))
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << makeFile(folder, nameTemplate.arg(i), 64);
    return paths;
}

// Writes the stand-in worker's script into folder and points the stand-in at it.
inline bool setWorkerScript(const QString &folder, const QString &script)
{
    const QString path = QDir(folder).filePath(QStringLiteral("worker-script.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return false;
    qputenv("FOLIVRA_FAKE_WORKER_SCRIPT", QFile::encodeName(path));
    return true;
}

} // namespace RunTest
