// The window program's Windows behaviour, under Wine in CI: the GUI entry's arguments, the
// named mutex, the hand-over over the named pipe (with the server's process id, to which the
// later instance passes its right to take the foreground) and through the inbox, the per-user
// settings file, and the worker extracted to the per-user components folder, where it must
// start with the program's own DLLs. Per-user folders are Qt's test-mode folders.
#include "FolivraVersion.h"
#include "InstanceGuard.h"
#include "InstanceLock.h"
#include "InstanceNames.h"
#include "IntegratedTools.h"
#include "PathForwarding.h"
#include "Platform.h"
#include "SettingsStore.h"
#include "StandaloneToolWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace {

// Runs `work` on a thread of its own while this thread keeps its event loop going, as a later
// process would run beside the first instance.
template <typename Result>
Result besideTheEventLoop(std::function<Result()> work)
{
    Result result{};
    QThread *thread = QThread::create([&] { result = work(); });
    thread->start();
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    delete thread;
    return result;
}

QStringList listedPaths(StandaloneToolWindow &window)
{
    QStringList paths;
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("integratedToolDropList"));
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        paths << list->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return paths;
}

QString makeDocument(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("8BPS");
    return path;
}

} // namespace

class TestInstanceWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entryKeepsEveryArgument_data();
    void entryKeepsEveryArgument();
    void perUserSettingsFile();
    void handOverReachesTheFirstWindow();
    void extractedWorkerStartsOnItsOwn();

private:
    QTemporaryDir documents;
};

void TestInstanceWindows::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    // Endpoint and inbox names of their own, apart from any other process of this session.
    qputenv("USERNAME", QStringLiteral("tester-%1").arg(QCoreApplication::applicationPid()).toUtf8());
    QVERIFY(documents.isValid());
}

void TestInstanceWindows::entryKeepsEveryArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("chinese") << QStringList{documents.filePath(QStringLiteral("海报 设计.psd"))};
    QTest::newRow("japanese, korean, explorer form")
            << QStringList{QStringLiteral("/input:C:\\作品\\ポスター.psd"), QStringLiteral("D:\\자료\\포스터 1.psb")};
    QTest::newRow("blanks, quotes and ascii") << QStringList{QStringLiteral("C:\\Program Files\\a b.psd"),
                                                             QStringLiteral("say \"hi\""), QStringLiteral("--x")};
}

void TestInstanceWindows::entryKeepsEveryArgument()
{
    QFETCH(QStringList, arguments);
    const QString out = documents.filePath(QStringLiteral("arguments.txt"));
    QFile::remove(out);
    QProcess entry;
    entry.start(QStringLiteral(ENTRY_ARGUMENTS), QStringList{out} + arguments);
    QVERIFY(entry.waitForFinished(60000));
    QCOMPARE(entry.exitCode(), 0);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), arguments.join(QLatin1Char('\n')));
}

void TestInstanceWindows::handOverReachesTheFirstWindow()
{
    const IntegratedTools::Tool tool = IntegratedTools::PsdSlim;
    InstanceGuard guard(tool);
    QCOMPARE(guard.acquire(), InstanceGuard::Role::First);
    {
        // The named mutex: a later process finds it, and closing it gives the role up.
        Platform::InstanceLock later;
        QCOMPARE(later.create(instanceMutexName(tool)), Platform::InstanceLock::Outcome::AlreadyExists);
    }

    StandaloneToolWindow window(tool);
    QCOMPARE(guard.openEndpoint(window, {}), InstanceGuard::Endpoint::Listening);
    QVERIFY(guard.server());

    // The later instance finds the first one's process at the other end of the pipe.
    const QString server = instanceServerName(tool);
    const qint64 serverProcess = besideTheEventLoop<qint64>([&] {
        QLocalSocket socket;
        socket.connectToServer(Platform::localServerAddress(server));
        if (!socket.waitForConnected(5000))
            return qint64(-1);
        const qint64 id = Platform::localServerProcessId(socket.socketDescriptor());
        socket.disconnectFromServer();
        return id;
    });
    QCOMPARE(serverProcess, QCoreApplication::applicationPid());

    // Over the named pipe.
    const QString piped = makeDocument(documents, QStringLiteral("管道 文件.psd"));
    QVERIFY(besideTheEventLoop<bool>([&] { return forwardPathsToRunningInstance(server, {piped}); }));
    QTRY_VERIFY_WITH_TIMEOUT(listedPaths(window).contains(piped), 10000);

    // Through the inbox in the per-user temporary folder.
    const QString inbox = forwardInboxPath(tool);
    QVERIFY2(Platform::isInTemporaryDirectory(inbox), qPrintable(inbox));
    QVERIFY(inbox.endsWith(QStringLiteral("/Folivra-zuv-evir-%1-inbox").arg(instanceUserName().toLower())));
    const QString queued = makeDocument(documents, QStringLiteral("收件箱 文件.psd"));
    QVERIFY(queuePathsInInbox(tool, {queued}));
    QTRY_VERIFY_WITH_TIMEOUT(listedPaths(window).contains(queued), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(inbox).entryList({QStringLiteral("*.paths")}, QDir::Files).isEmpty(), 5000);
    QCOMPARE(listedPaths(window), (QStringList{piped, queued}));

    guard.release();
    Platform::InstanceLock next;
    QCOMPARE(next.create(instanceMutexName(tool)), Platform::InstanceLock::Outcome::Created);
}

void TestInstanceWindows::perUserSettingsFile()
{
    const QString file = configureSettingsStore();
    const QString expected = Platform::configurationDirectory() + QStringLiteral("/Folivra/Folivra.ini");
    QCOMPARE(QDir::cleanPath(file), QDir::cleanPath(expected));
    // The generic configuration folder is the user's local application-data folder.
    const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    QVERIFY2(Platform::configurationDirectory().startsWith(local, Qt::CaseInsensitive),
             qPrintable(Platform::configurationDirectory()));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("general/language"), QStringLiteral("ja_JP"));
    }
    QVERIFY(QFile::exists(expected));
    QCOMPARE(QSettings().value(QStringLiteral("general/language")).toString(), QStringLiteral("ja_JP"));
    QFile::remove(expected);
}

void TestInstanceWindows::extractedWorkerStartsOnItsOwn()
{
    const QString components = Platform::applicationDataDirectory() + QStringLiteral("/components/" FOLIVRA_VERSION);
    QDir(components).removeRecursively();
    const QString worker = IntegratedTools::helperExecutablePath(IntegratedTools::PsdSlim);
    QCOMPARE(worker, components + QStringLiteral("/Tamsley.exe"));
    QVERIFY(QFileInfo(worker).size() > 0);

    // Without arguments the worker reports a bad command line (exit code 2): it started.
    QProcess process;
    // The worker links its C++ and threading runtimes in: it needs no DLL from the program's
    // folder, so it is started with a PATH that holds only the system's folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\windows"))
                                                   + QStringLiteral("\\system32"));
    process.setProcessEnvironment(environment);
    process.start(worker, {});
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QDir(components).removeRecursively();
}

QTEST_MAIN(TestInstanceWindows)
#include "tst_instance_win.moc"
