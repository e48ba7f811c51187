#include "FolivraVersion.h"
#include "InstanceNames.h"

#include "InstanceTestSupport.h"

#include <QtTest>

#include <memory>
#include <signal.h>
#include <sys/stat.h>

// Real Hollick processes, started the way a file manager starts them: one per file, in quick
// succession. What reached the first window is read from the runtime log that all of them
// share: the page writes "integrated tool path list ... total= N" for every addition.
class InstanceProcessesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tenLaunchesEndInOneList();
    void killedFirstInstanceDoesNotBlockTheNextStart();
    void handOverFailsWhenNothingListensAndTheInboxIsNotOurs();
    void lockInAFolderOthersMayWriteIsRefused();
    void windowClosedDuringARunLeavesTheNextLaunchFirst_data();
    void windowClosedDuringARunLeavesTheNextLaunchFirst();

private:
    static int lastTotal(const InstanceSandbox &sandbox, qint64 pid);
};

void InstanceProcessesTest::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
}

int InstanceProcessesTest::lastTotal(const InstanceSandbox &sandbox, qint64 pid)
{
    const QStringList lines = sandbox.messagesOf(pid, QStringLiteral("integrated tool path list"));
    if (lines.isEmpty())
        return -1;
    return lines.last().section(QStringLiteral("total= "), 1).toInt();
}

void InstanceProcessesTest::tenLaunchesEndInOneList()
{
    InstanceSandbox sandbox;
    QVERIFY(sandbox.prepare());

    QObject owner;
    QList<QProcess *> processes;
    QStringList documents;
    for (int i = 0; i < 10; ++i) {
        documents << sandbox.document(QStringLiteral("launch-%1.psd").arg(i));
        processes << sandbox.start({documents.last()}, &owner);
    }
    auto cleanup = qScopeGuard([&] {
        for (QProcess *process : processes)
            stopProcess(process);
    });
    for (QProcess *process : processes)
        QVERIFY(process->waitForStarted());

    // Nine hand their file over and end; one stays as the window.
    QProcess *first = nullptr;
    int queued = 0;
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(processes.begin(), processes.end(), [](QProcess *p) {
                                 return p->state() == QProcess::NotRunning;
                             }) == 9,
                             60000);
    for (QProcess *process : processes) {
        if (process->state() != QProcess::NotRunning) {
            first = process;
            continue;
        }
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        const QStringList handOver = sandbox.messagesOf(pidOf(process), QStringLiteral("standalone paths"));
        QCOMPARE(handOver.size(), 1);
        QVERIFY2(handOver.first() == QStringLiteral("standalone paths forwarded zuv-evir count= 1")
                     || handOver.first() == QStringLiteral("standalone paths queued zuv-evir count= 1"),
                 qPrintable(handOver.first()));
        queued += handOver.first().startsWith(QStringLiteral("standalone paths queued")) ? 1 : 0;
    }
    QVERIFY(first);
    qInfo("%d of the nine later launches queued their file in the inbox", queued);

    const qint64 pid = pidOf(first);
    QTRY_COMPARE_WITH_TIMEOUT(lastTotal(sandbox, pid), 10, 20000);
    // Every file arrived exactly once, each in an addition of its own.
    const QStringList additions = sandbox.messagesOf(pid, QStringLiteral("integrated tool path list"));
    QCOMPARE(additions.filter(QStringLiteral("added= 1 ")).size(), 10);
    QCOMPARE(additions.filter(QStringLiteral("added= 0 ")).size(), additions.size() - 10);
    QTRY_VERIFY(QDir(forwardInboxPath(IntegratedTools::PsdSlim)).entryList(QDir::Files).isEmpty());
}

void InstanceProcessesTest::killedFirstInstanceDoesNotBlockTheNextStart()
{
    InstanceSandbox sandbox;
    QVERIFY(sandbox.prepare());
    QObject owner;

    QProcess *killed = sandbox.start({sandbox.document(QStringLiteral("before.psd"))}, &owner);
    QVERIFY(killed->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(lastTotal(sandbox, pidOf(killed)), 1, 20000);
    ::kill(pid_t(pidOf(killed)), SIGKILL);
    QVERIFY(hasFinished(killed, 10000));

    // Started without paths: it becomes the window (it does not end as a hand-over), although
    // the killed process left its lock file and socket behind.
    QProcess *next = sandbox.start({}, &owner);
    auto cleanup = qScopeGuard([&] { stopProcess(next); });
    QVERIFY(next->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(lastTotal(sandbox, pidOf(next)), 0, 20000);
    QVERIFY(!next->waitForFinished(1000));

    // And it listens: a later start hands its file to it over the socket.
    const QString after = sandbox.document(QStringLiteral("after.psd"));
    QProcess *later = sandbox.start({after}, &owner);
    QVERIFY(hasFinished(later, 30000));
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(sandbox.messagesOf(pidOf(later), QStringLiteral("standalone paths")),
             QStringList{QStringLiteral("standalone paths forwarded zuv-evir count= 1")});
    QTRY_COMPARE_WITH_TIMEOUT(lastTotal(sandbox, pidOf(next)), 1, 10000);
}

void InstanceProcessesTest::handOverFailsWhenNothingListensAndTheInboxIsNotOurs()
{
    InstanceSandbox sandbox;
    QVERIFY(sandbox.prepare());
    QObject owner;

    // A first instance that holds the lock but answers nobody: a Hollick stopped with SIGSTOP
    // whose socket is gone.
    QProcess *holder = sandbox.start({}, &owner);
    auto cleanup = qScopeGuard([&] {
        ::kill(pid_t(pidOf(holder)), SIGCONT);
        stopProcess(holder);
    });
    QVERIFY(holder->waitForStarted());
    const QString socket = QDir(sandbox.instanceFolder()).filePath(instanceServerName(IntegratedTools::PsdSlim));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);
    ::kill(pid_t(pidOf(holder)), SIGSTOP);
    QVERIFY(QFile::remove(socket));

    const QString inbox = forwardInboxPath(IntegratedTools::PsdSlim);
    QVERIFY(QDir().mkpath(inbox));
    QCOMPARE(::chmod(QFile::encodeName(inbox).constData(), 0777), 0);

    QProcess *later = sandbox.start({sandbox.document(QStringLiteral("refused.psd"))}, &owner);
    QVERIFY(hasFinished(later, 30000));
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 66);
    QCOMPARE(sandbox.messagesOf(pidOf(later), QStringLiteral("unable to forward")),
             QStringList{QStringLiteral("unable to forward selected files to the running tool")});
    QVERIFY(QDir(inbox).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void InstanceProcessesTest::lockInAFolderOthersMayWriteIsRefused()
{
    InstanceSandbox sandbox;
    QVERIFY(sandbox.prepare());
    QObject owner;

    // Whoever may write the folder of the lock could take the lock from us or swap the socket.
    QVERIFY(QDir().mkpath(sandbox.instanceFolder()));
    QCOMPARE(::chmod(QFile::encodeName(sandbox.instanceFolder()).constData(), 0777), 0);

    QProcess *start = sandbox.start({sandbox.document(QStringLiteral("never.psd"))}, &owner);
    QVERIFY(hasFinished(start, 30000));
    QCOMPARE(start->exitStatus(), QProcess::NormalExit);
    QCOMPARE(start->exitCode(), 66);
    // No window was built, and nothing was said about it.
    QCOMPARE(sandbox.messagesOf(pidOf(start), QStringLiteral("integrated tool path list")), QStringList{});
    QCOMPARE(sandbox.messagesOf(pidOf(start), QStringLiteral("unable")), QStringList{});
    QVERIFY(!QFileInfo::exists(QDir(sandbox.instanceFolder()).filePath(QStringLiteral("Folivra.Tool.zuv-evir.lock"))));
}

void InstanceProcessesTest::windowClosedDuringARunLeavesTheNextLaunchFirst_data()
{
    QTest::addColumn<bool>("withPath");
    QTest::newRow("next launch with a document") << true;
    QTest::newRow("next launch without paths") << false;
}

// The window is closed while a batch runs. Its process still waits for the batch (a worker is
// never killed), but gives up the instance at once: the next launch becomes the first instance
// and shows its own window, instead of handing its document to a window that is gone.
void InstanceProcessesTest::windowClosedDuringARunLeavesTheNextLaunchFirst()
{
    QFETCH(bool, withPath);
    InstanceSandbox sandbox;
    QVERIFY(sandbox.prepare());
    QObject owner;

    // A slow stand-in as the extracted slimming worker: it tells when its batch has begun and
    // then waits to be released.
    const QString worker = sandbox.folder(QStringLiteral("data/Folivra/Folivra/components/" FOLIVRA_VERSION "/Tamsley.exe"));
    QVERIFY(QDir().mkpath(QFileInfo(worker).absolutePath()));
    QVERIFY(QFile::copy(QStringLiteral(FAKE_REPORT_WORKER), worker));
    const QString begun = sandbox.folder(QStringLiteral("batch-begun"));
    const QString release = sandbox.folder(QStringLiteral("batch-release"));
    const QString script = sandbox.folder(QStringLiteral("worker-script.txt"));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("touch %1\nwaitfile %2\nprogress-all\ndone-all 0\nexit 0")
                       .arg(begun, release)
                       .toUtf8());
    }
    qputenv("FOLIVRA_FAKE_WORKER_SCRIPT", QFile::encodeName(script));

    // Hollick with a user who starts the run and closes the window once the batch has begun.
    const QString scripted = sandbox.folder(QStringLiteral("bin/ScriptedHollick"));
    QVERIFY(QFile::copy(QStringLiteral(SCRIPTED_HOLLICK), scripted));
    qputenv("FOLIVRA_SCRIPTED_CLOSE_WHEN", QFile::encodeName(begun));
    QProcess *closing = sandbox.startProgram(scripted, {sandbox.document(QStringLiteral("running.psd"))}, &owner);
    qunsetenv("FOLIVRA_SCRIPTED_CLOSE_WHEN");
    QList<QProcess *> started{closing};
    auto cleanup = qScopeGuard([&] {
        QFile(release).open(QIODevice::WriteOnly);
        for (QProcess *process : std::as_const(started))
            stopProcess(process);
        qunsetenv("FOLIVRA_FAKE_WORKER_SCRIPT");
    });
    QVERIFY(closing->waitForStarted());

    // The window has closed and its page waits for the batch.
    QTRY_VERIFY_WITH_TIMEOUT(!sandbox.messagesOf(pidOf(closing), QStringLiteral("tool page closed during a run")).isEmpty(),
                             30000);
    QVERIFY(QFileInfo::exists(begun));
    QVERIFY(!QFileInfo::exists(release));
    QCOMPARE(closing->state(), QProcess::Running);

    const QString document = sandbox.document(QStringLiteral("next.psd"));
    QProcess *next = sandbox.start(withPath ? QStringList{document} : QStringList{}, &owner);
    started << next;
    QVERIFY(next->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(lastTotal(sandbox, pidOf(next)), withPath ? 1 : 0, 20000);
    QCOMPARE(sandbox.messagesOf(pidOf(next), QStringLiteral("standalone paths")), QStringList{});
    QVERIFY(!next->waitForFinished(1000)); // its window stays
    // Meanwhile the closed one still waits for its batch, and took nothing.
    QCOMPARE(closing->state(), QProcess::Running);
    QCOMPARE(lastTotal(sandbox, pidOf(closing)), 1);

    // The new window is the one that listens now.
    const QString after = sandbox.document(QStringLiteral("after.psd"));
    QProcess *later = sandbox.start({after}, &owner);
    started << later;
    QVERIFY(hasFinished(later, 30000));
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(sandbox.messagesOf(pidOf(later), QStringLiteral("standalone paths")),
             QStringList{QStringLiteral("standalone paths forwarded zuv-evir count= 1")});
    QTRY_COMPARE_WITH_TIMEOUT(lastTotal(sandbox, pidOf(next)), withPath ? 2 : 1, 10000);

    // The batch ends on its own, and the closed window's process with it.
    QVERIFY(QFile(release).open(QIODevice::WriteOnly));
    QVERIFY(hasFinished(closing, 30000));
    QCOMPARE(closing->exitStatus(), QProcess::NormalExit);
    QCOMPARE(closing->exitCode(), 0);
    QCOMPARE(lastTotal(sandbox, pidOf(closing)), 1);
}

QTEST_GUILESS_MAIN(InstanceProcessesTest)
#include "tst_instanceprocesses.moc"
