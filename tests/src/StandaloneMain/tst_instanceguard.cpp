/*
 * Runs the guard and its window inside the test process and checks what arrives in the window when
 * paths come over a local socket, through inbox files or from a started copy of the program. The
 * sandbox environment has to be in place first, because the lock, socket and inbox names are
 * derived from it. Qt Test then builds a fresh guard and window before a test or data row and
 * tears them down after it. A test takes the lock with acquire(), opens the endpoint on the
 * window, delivers paths and reads the page's selectedPaths. A message handler collects log lines
 * so that tests can also count deliveries.
 */
#include "ForwardFrame.h"
#include "InstanceGuard.h"
#include "InstanceLock.h"
#include "InstanceNames.h"
#include "IntegratedToolPage.h"
#include "PathForwarding.h"
#include "Platform.h"
#include "StandaloneToolWindow.h"

#include "InstanceTestSupport.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The guard inside this process: names, the lock, the receiving side of the endpoint (a
// socket of the test plays the later process), the inbox and its safe form, and the hand-over
// of a started Hollick to an endpoint that this process opens.
class InstanceGuardTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the _data functions, so those may already create documents in the sandbox.
    void initTestCase();
    // Runs with cleanup() around each data row, not just around each test function, so rows share
    // no guard, window or inbox.
    void init();
    void cleanup();

    void namesFollowTheUser_data();
    void namesFollowTheUser();

    void lockDecidesTheRole();
    void lockIsNotInheritedByChildren();

    void receivesFrames_data();
    void receivesFrames();
    void framesWithoutPathsDoNotRaise();

    void drainsInboxInNameOrder();
    void untrustedInboxIsNeitherWrittenNorDrained_data();
    void untrustedInboxIsNeitherWrittenNorDrained();

    void releaseLetsANewProcessTakeOver();
    void laterLaunchWithoutPathsSendsNothing();
    void lateListenerStillGetsTheSocketFrame();
    void unopenableEndpointFails_data();
    void unopenableEndpointFails();

private:
    static void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // Static because Qt's message handler is a plain function pointer and gets no object to store
    // into. Tests clear it after their set-up so that they count only what follows.
    static QStringList capturedMessages;
    // The handler that was active before this one. Messages are passed on to it, so capturing does
    // not swallow them.
    static QtMessageHandler previousHandler;

    int pathListMessages() const;
    IntegratedToolPage *pageOf(StandaloneToolWindow &window) const;
    bool sendInPieces(const QByteArray &bytes, const QList<int> &cuts, QLocalSocket &socket) const;
    QString inboxFolder() const { return forwardInboxPath(IntegratedTools::PsdSlim); }
    bool writeInboxFile(const QString &name, const QByteArray &content) const;

    // Declared before the guard and the window, so it is destroyed after them and the temporary
    // folders outlast whatever still uses them.
    InstanceSandbox sandbox;
    std::unique_ptr<InstanceGuard> guard;
    std::unique_ptr<StandaloneToolWindow> window;
};

QStringList InstanceGuardTest::capturedMessages;
QtMessageHandler InstanceGuardTest::previousHandler = nullptr;

void InstanceGuardTest::captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedMessages.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

void InstanceGuardTest::initTestCase()
{
    // These two names form the Folivra/Folivra part of the path that sandbox.instanceFolder()
    // expects below XDG_DATA_HOME; with other names the folder checks would look in the wrong
    // place.
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    // QTEST_MAIN has already built this process's application object, so the QT_QPA_PLATFORM value
    // set in here takes effect only in programs started later. The folder variables matter to both
    // sides.
    QVERIFY(sandbox.prepare());
    previousHandler = qInstallMessageHandler(captureMessages);
}

void InstanceGuardTest::init()
{
    // Drops messages of the preceding test or row before the new guard and window can log
    // anything.
    capturedMessages.clear();
    QDir(inboxFolder()).removeRecursively();
    guard = std::make_unique<InstanceGuard>(IntegratedTools::PsdSlim);
    window = std::make_unique<StandaloneToolWindow>(IntegratedTools::PsdSlim);
}

void InstanceGuardTest::cleanup()
{
    window.reset();
    guard.reset();
    // namesFollowTheUser() changes both variables. They must be restored before inboxFolder() is
    // called below, since the folder's name contains the user name and another folder would be
    // cleaned otherwise.
    qputenv("USER", sandbox.user.toUtf8());
    qunsetenv("USERNAME");
    // Undo what the safe-form tests did to the inbox, so that it can be removed.
    const QByteArray inbox = QFile::encodeName(inboxFolder());
    // A group of -1 leaves the group as it is. If there is no inbox, chown fails, chmod is skipped
    // and the removal below has nothing to do.
    if (::chown(inbox.constData(), ::geteuid(), static_cast<gid_t>(-1)) == 0)
        ::chmod(inbox.constData(), 0700);
    QDir(inboxFolder()).removeRecursively();
}

// Counts log lines containing this text, one per delivered list and not one per path: a frame with
// two paths adds 1.
int InstanceGuardTest::pathListMessages() const
{
    return int(capturedMessages.filter(QStringLiteral("integrated tool path list")).size());
}

IntegratedToolPage *InstanceGuardTest::pageOf(StandaloneToolWindow &window) const
{
    return window.findChild<IntegratedToolPage *>();
}

// Bypasses queuePathsInInbox() so that a test can choose the file name and the raw bytes. The
// inbox folder must exist already, because opening a file does not create its folder. A short
// write gives false.
bool InstanceGuardTest::writeInboxFile(const QString &name, const QByteArray &content) const
{
    QFile file(QDir(inboxFolder()).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void InstanceGuardTest::namesFollowTheUser_data()
{
    QTest::addColumn<QByteArray>("username"); // "<unset>": not set
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QString>("inboxFolder");

    // USERNAME wins over USER, and the name is lowercased: "Alice" beside "root" gives "alice" in
    // both names.
    QTest::newRow("USERNAME as Windows sets it") << QByteArray("Alice") << QByteArray("root")
                                                 << "quillmark.Folivra.zuv-evir.alice" << "Folivra-zuv-evir-alice-inbox";
    QTest::newRow("blanks trimmed for the server only") << QByteArray(" Bob ") << QByteArray()
                                                        << "quillmark.Folivra.zuv-evir.bob" << "Folivra-zuv-evir- bob -inbox";
    // An unset USERNAME makes the names fall back to USER, which is lowercased in the same way.
    QTest::newRow("POSIX login name when USERNAME is unset") << QByteArray("<unset>") << QByteArray("Carol")
                                                             << "quillmark.Folivra.zuv-evir.carol" << "Folivra-zuv-evir-carol-inbox";
    // The two names differ when no user is known: the server gets "default-user", while the inbox
    // keeps an empty name between its hyphens, hence the double hyphen.
    QTest::newRow("no user name at all") << QByteArray("<unset>") << QByteArray("<unset>")
                                         << "quillmark.Folivra.zuv-evir.default-user" << "Folivra-zuv-evir--inbox";
}

void InstanceGuardTest::namesFollowTheUser()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, user);
    QFETCH(QString, serverName);
    QFETCH(QString, inboxFolder);

    // The marker removes the variable, whereas an empty value sets it to nothing, as the " Bob "
    // row does for USER.
    for (const auto &[name, value] : {std::pair{"USERNAME", username}, std::pair{"USER", user}}) {
        if (value == "<unset>")
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // The mutex name has no user part, so the same text is expected in every row.
    QCOMPARE(instanceMutexName(IntegratedTools::PsdSlim), QStringLiteral("Local\\Folivra.Tool.zuv-evir"));
    QCOMPARE(instanceServerName(IntegratedTools::PsdSlim), serverName);
    QCOMPARE(forwardInboxPath(IntegratedTools::PsdSlim),
             QDir(sandbox.folder(QStringLiteral("tmp"))).absoluteFilePath(inboxFolder));
    // The socket lives in the private instance folder, never in the shared temporary folder.
    QCOMPARE(Platform::localServerAddress(serverName), QDir(sandbox.instanceFolder()).filePath(serverName));
}

// Two lock objects in one process must exclude each other just as two processes would. A lock
// belonging to the process as a whole, such as a POSIX record lock, would let the second create()
// succeed.
void InstanceGuardTest::lockDecidesTheRole()
{
    using Outcome = Platform::InstanceLock::Outcome;
    const QString name = instanceMutexName(IntegratedTools::PsdSlim);

    Platform::InstanceLock first;
    QCOMPARE(first.create(name), Outcome::Created);
    Platform::InstanceLock second;
    QCOMPARE(second.create(name), Outcome::AlreadyExists);
    // Another tool has a lock of its own.
    Platform::InstanceLock otherTool;
    QCOMPARE(otherTool.create(instanceMutexName(IntegratedTools::LayerExport)), Outcome::Created);

    first.close();
    // The object that was refused before can be used again: a failed create() must leave nothing
    // behind that blocks a later one.
    QCOMPARE(second.create(name), Outcome::Created);

    // The sandbox creates only the "data" folder, so the instance folder and its mode come from
    // the code under test. The mask removes the file type bits, leaving the permissions to
    // compare.
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(sandbox.instanceFolder()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
}

void InstanceGuardTest::lockIsNotInheritedByChildren()
{
    using Outcome = Platform::InstanceLock::Outcome;
    const QString name = instanceMutexName(IntegratedTools::PsdSlim);

    // A child started while the lock is held (the worker, or the restarted program) must not
    // keep it once this process lets go.
    auto first = std::make_unique<Platform::InstanceLock>();
    QCOMPARE(first->create(name), Outcome::Created);
    QProcess child;
    // Sleeps far longer than the check takes. A lock descriptor leaked into this child would stay
    // open there and keep the lock after first is destroyed.
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());
    first.reset();

    Platform::InstanceLock next;
    // The lock is tried while the child is alive, but the outcome is compared only after the child
    // has ended, because a failing QCOMPARE returns from the function at once.
    const Outcome outcome = next.create(name);
    child.kill();
    child.waitForFinished();
    QCOMPARE(outcome, Outcome::Created);
}

// Sends the bytes in cuts.size() + 1 pieces; cuts must be ascending offsets. With {2, 10} the
// pieces are bytes 0 to 1, 2 to 9 and 10 to the end; without cuts everything goes at once. The
// result is false if the connection is gone before a piece is written, and true says only that the
// pieces were sent, not that they were accepted.
bool InstanceGuardTest::sendInPieces(const QByteArray &bytes, const QList<int> &cuts, QLocalSocket &socket) const
{
    qsizetype offset = 0;
    for (qsizetype i = 0; i <= cuts.size(); ++i) {
        const qsizetype end = i < cuts.size() ? cuts.at(i) : bytes.size();
        if (socket.state() != QLocalSocket::ConnectedState)
            return false;
        socket.write(bytes.mid(offset, end - offset));
        // Pushes the piece out now; left in the buffer, it could be joined with the next one and
        // the cut would test nothing.
        socket.flush();
        offset = end;
        // Let the receiver see this piece on its own before the next one comes.
        QTest::qWait(50);
    }
    return true;
}

void InstanceGuardTest::receivesFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("cuts"); // offsets at which the bytes are cut into pieces
    QTest::addColumn<QStringList>("expected");

    const QString a = sandbox.document(QStringLiteral("frame-a.psd"));
    const QString b = sandbox.document(QStringLiteral("frame-b.psb"));
    const QByteArray text = ForwardFrame::encodeText({a, b});

    // Builds the length field alone, four bytes in big-endian order, so a row can announce a
    // length its bytes do not have. For example, -1 becomes FF FF FF FF.
    auto header = [](qint32 length) {
        QByteArray bytes(4, Qt::Uninitialized);
        qToBigEndian<qint32>(length, bytes.data());
        return bytes;
    };

    QTest::newRow("one piece") << ForwardFrame::frame(text) << QList<int>{} << QStringList{a, b};
    // The first cut leaves half of the four-byte length field, and the second falls six bytes into
    // the text, so the receiver has to keep partial data in both phases.
    QTest::newRow("three pieces, the length field cut")
        << ForwardFrame::frame(text) << QList<int>{2, 10} << QStringList{a, b};
    // The length covers only the first path. The line feed and the second path lie behind it, so
    // one path is expected although two were sent.
    QTest::newRow("bytes after the text are ignored")
        << ForwardFrame::frame(a.toUtf8()) + QByteArray("\n") + b.toUtf8() << QList<int>{} << QStringList{a};
    QTest::newRow("empty lines dropped")
        << ForwardFrame::frame("\n\n" + a.toUtf8() + "\n\n" + b.toUtf8() + "\n") << QList<int>{} << QStringList{a, b};

    // The largest text accepted: one path padded with line feeds to exactly 16 MiB.
    QByteArray largest = a.toUtf8();
    // The padding fills exactly what the path leaves free. It consists of empty lines, which are
    // dropped, so a single path remains.
    largest.append(QByteArray(ForwardFrame::maximumTextSize - largest.size(), '\n'));
    QTest::newRow("length 16 MiB") << ForwardFrame::frame(largest) << QList<int>{ForwardFrame::maximumTextSize / 2} << QStringList{a};
    // Only a path follows the header, never the announced amount, so the refusal has to come
    // without the full text. The refused rows have no cuts, because a second piece could find the
    // connection closed and make sendInPieces() return false.
    QTest::newRow("length 16 MiB + 1 refused") << header(ForwardFrame::maximumTextSize + 1) + a.toUtf8() << QList<int>{} << QStringList{};
    QTest::newRow("negative length refused") << header(-1) + a.toUtf8() << QList<int>{} << QStringList{};
}

void InstanceGuardTest::receivesFrames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, cuts);
    QFETCH(QStringList, expected);

    QCOMPARE(guard->acquire(), InstanceGuard::Role::First);
    QCOMPARE(guard->openEndpoint(*window, {}), InstanceGuard::Endpoint::Listening);
    // Starts minimised so that being raised is a visible change of state.
    window->showMinimized();
    capturedMessages.clear();

    QLocalSocket socket;
    socket.connectToServer(Platform::localServerAddress(instanceServerName(IntegratedTools::PsdSlim)));
    QVERIFY(socket.waitForConnected(1000));
    QVERIFY(sendInPieces(bytes, cuts, socket));

    // Complete frames and refused ones both end the connection from the receiving side.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 20000);
    // Gives the window time to take the paths, and an unwanted second delivery time to show up in
    // the message count.
    QTest::qWait(100);
    QCOMPARE(pageOf(*window)->selectedPaths, expected);
    QCOMPARE(pathListMessages(), expected.isEmpty() ? 0 : 1);
    // Delivered paths bring the window to the front; a refused frame leaves it minimised.
    QCOMPARE(window->isMinimized(), expected.isEmpty());
}

void InstanceGuardTest::framesWithoutPathsDoNotRaise()
{
    QCOMPARE(guard->acquire(), InstanceGuard::Role::First);
    QCOMPARE(guard->openEndpoint(*window, {}), InstanceGuard::Endpoint::Listening);
    window->showMinimized();
    capturedMessages.clear();

    // Both texts are well formed, with lengths 0 and 3, and so differ from the refused frames:
    // they are read completely but yield no path.
    for (const QByteArray &text : {QByteArray(), QByteArray("\n\n\n")}) {
        QLocalSocket socket;
        socket.connectToServer(Platform::localServerAddress(instanceServerName(IntegratedTools::PsdSlim)));
        QVERIFY(socket.waitForConnected(1000));
        socket.write(ForwardFrame::frame(text));
        // Sender and receiver share this thread. The retrying compare runs the event loop, which
        // both sends the bytes and lets the guard read them; a blocking wait on the socket would
        // starve the guard.
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    }
    QCOMPARE(pathListMessages(), 0);
    QVERIFY(window->isMinimized());
}

void InstanceGuardTest::drainsInboxInNameOrder()
{
    const QString first = sandbox.document(QStringLiteral("inbox-first.psd"));
    const QString second = sandbox.document(QStringLiteral("inbox-second.psd"));
    const QString third = sandbox.document(QStringLiteral("inbox-third.psb"));

    // Written while nobody listens, in an order that is neither the name order nor its
    // reverse: the names decide.
    QVERIFY(Platform::ensurePrivateDirectory(inboxFolder()));
    QVERIFY(writeInboxFile(QStringLiteral("b.paths"), second.toUtf8()));
    QVERIFY(writeInboxFile(QStringLiteral("a.paths"), first.toUtf8()));
    // The line feed at the end must not turn into a second, empty path.
    QVERIFY(writeInboxFile(QStringLiteral("c.paths"), (third + QLatin1Char('\n')).toUtf8()));
    QVERIFY(writeInboxFile(QStringLiteral("blank.paths"), "\n\n"));        // no path: stays
    QVERIFY(writeInboxFile(QStringLiteral("x.paths.tmp"), first.toUtf8())); // not an inbox file
    // This file's name is chosen by the queueing function, yet the expected order holds wherever
    // it sorts: ahead of a.paths it delivers the first path itself, and after it the path is a
    // repeat.
    QVERIFY(queuePathsInInbox(IntegratedTools::PsdSlim, {first}));          // same path again: the page skips it

    QCOMPARE(guard->acquire(), InstanceGuard::Role::First);
    capturedMessages.clear();
    QCOMPARE(guard->openEndpoint(*window, {}), InstanceGuard::Endpoint::Listening);

    QTRY_COMPARE(pageOf(*window)->selectedPaths, (QStringList{first, second, third}));
    QTRY_COMPARE(QDir(inboxFolder()).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("blank.paths"), QStringLiteral("x.paths.tmp")}));
    // Each file with paths was taken once: a, b, c and the queued one.
    QTest::qWait(300);
    // Four lists for three listed paths: the list holding the repeated path is logged too. The
    // wait before this spans several inbox timer ticks, so a file taken twice would raise the
    // count.
    QCOMPARE(pathListMessages(), 4);
    // This test never shows the window itself, so the delivery must have done it.
    QVERIFY(window->isVisible());
}

void InstanceGuardTest::untrustedInboxIsNeitherWrittenNorDrained_data()
{
    QTest::addColumn<bool>("otherOwner");
    QTest::newRow("writable by others") << false;
    QTest::newRow("owned by another user") << true;
}

void InstanceGuardTest::untrustedInboxIsNeitherWrittenNorDrained()
{
    QFETCH(bool, otherOwner);

    const QString planted = sandbox.document(QStringLiteral("planted.psd"));
    QVERIFY(QDir().mkpath(inboxFolder()));
    // Planted before the owner or mode is changed, so that a readable file with a valid path is
    // waiting and only the state of the folder can keep it out.
    QVERIFY(writeInboxFile(QStringLiteral("planted.paths"), planted.toUtf8()));
    const QByteArray inbox = QFile::encodeName(inboxFolder());
    if (otherOwner) {
        // Mode 0700 follows, which leaves the foreign owner as the only thing wrong. The other row
        // does the reverse: the owner stays, and only the mode 0777 is wrong.
        if (::chown(inbox.constData(), ::geteuid() + 4242, static_cast<gid_t>(-1)) != 0)
            QSKIP("changing the owner of a folder needs root");
        ::chmod(inbox.constData(), 0700);
    } else {
        QCOMPARE(::chmod(inbox.constData(), 0777), 0);
    }

    QVERIFY(!queuePathsInInbox(IntegratedTools::PsdSlim, {sandbox.document(QStringLiteral("mine.psd"))}));
    QCOMPARE(QDir(inboxFolder()).entryList(QDir::Files), QStringList{QStringLiteral("planted.paths")});

    QCOMPARE(guard->acquire(), InstanceGuard::Role::First);
    // An inbox that is refused does not stop the endpoint: the guard still listens on its socket.
    QCOMPARE(guard->openEndpoint(*window, {}), InstanceGuard::Endpoint::Listening);
    QTest::qWait(500); // five ticks of the inbox timer
    QVERIFY(pageOf(*window)->selectedPaths.isEmpty());
    QVERIFY(QFileInfo::exists(QDir(inboxFolder()).filePath(QStringLiteral("planted.paths"))));
}

void InstanceGuardTest::releaseLetsANewProcessTakeOver()
{
    const QString document = sandbox.document(QStringLiteral("after-restart.psd"));
    QCOMPARE(guard->acquire(), InstanceGuard::Role::First);
    QCOMPARE(guard->openEndpoint(*window, {}), InstanceGuard::Endpoint::Listening);

    // Stays alive to the end of the test without holding the lock; a guard that was told Later
    // must not stand in the way of the restarted one below.
    InstanceGuard beforeRelease(IntegratedTools::PsdSlim);
    QCOMPARE(beforeRelease.acquire(), InstanceGuard::Role::Later);

    guard->release();
    QVERIFY(!guard->server());

    InstanceGuard restarted(IntegratedTools::PsdSlim);
    QCOMPARE(restarted.acquire(), InstanceGuard::Role::First);
    StandaloneToolWindow restartedWindow(IntegratedTools::PsdSlim);
    QCOMPARE(restarted.openEndpoint(restartedWindow, {}), InstanceGuard::Endpoint::Listening);

    // Paths now reach the new window, not the released one; its inbox timer has stopped.
    QLocalSocket socket;
    socket.connectToServer(Platform::localServerAddress(instanceServerName(IntegratedTools::PsdSlim)));
    QVERIFY(socket.waitForConnected(1000));
    socket.write(ForwardFrame::frame(document.toUtf8()));
    QTRY_COMPARE(pageOf(restartedWindow)->selectedPaths, QStringList{document});
    QVERIFY(pageOf(*window)->selectedPaths.isEmpty());
}

void InstanceGuardTest::laterLaunchWithoutPathsSendsNothing()
{
    QCOMPARE(guard->acquire(), InstanceGuard::Role::First);
    QCOMPARE(guard->openEndpoint(*window, {}), InstanceGuard::Endpoint::Listening);
    window->showMinimized();
    // Created after openEndpoint(), since the spy needs an existing server object.
    QSignalSpy connections(guard->server(), &QLocalServer::newConnection);

    std::unique_ptr<QProcess> later(sandbox.start({}, nullptr));
    // This blocks the thread without running its event loop, so the started program has to finish
    // without an answer from the guard.
    QVERIFY(hasFinished(later.get(), 30000));
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(sandbox.messagesOf(pidOf(later.get()), QStringLiteral("standalone paths")),
             QStringList{QStringLiteral("standalone paths forwarded zuv-evir count= 0")});

    // Lets a connection that is still pending reach the server; without this wait a count of zero
    // would prove nothing.
    QTest::qWait(200);
    QCOMPARE(connections.size(), 0);
    QVERIFY(window->isMinimized());

    // The same with a path connects once and raises the window.
    const QString document = sandbox.document(QStringLiteral("later.psd"));
    later.reset(sandbox.start({document}, nullptr));
    QVERIFY(hasFinished(later.get(), 30000));
    QCOMPARE(later->exitCode(), 0);
    QTRY_COMPARE(pageOf(*window)->selectedPaths, QStringList{document});
    // The spy has counted since before the first launch, so a total of 1 also confirms that the
    // launch without paths never connected.
    QCOMPARE(connections.size(), 1);
    QVERIFY(!window->isMinimized());
}

void InstanceGuardTest::lateListenerStillGetsTheSocketFrame()
{
    const QString document = sandbox.document(QStringLiteral("late.psd"));
    QCOMPARE(guard->acquire(), InstanceGuard::Role::First);

    std::unique_ptr<QProcess> later(sandbox.start({document}, nullptr));
    QVERIFY(later->waitForStarted());
    const qint64 pid = pidOf(later.get());
    // The hand-over begins right after the start-up message.
    QTRY_VERIFY_WITH_TIMEOUT(!sandbox.messagesOf(pid, QStringLiteral("standalone invocation")).isEmpty(), 20000);
    // During these two seconds the lock is held but nobody listens, so a program that tried to
    // connect only once would have given up by now.
    QTest::qWait(2000);

    QCOMPARE(guard->openEndpoint(*window, {}), InstanceGuard::Endpoint::Listening);
    QTRY_COMPARE_WITH_TIMEOUT(pageOf(*window)->selectedPaths, QStringList{document}, 10000);
    QVERIFY(hasFinished(later.get(), 10000));
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(sandbox.messagesOf(pid, QStringLiteral("standalone paths")),
             QStringList{QStringLiteral("standalone paths forwarded zuv-evir count= 1")});
    QVERIFY(QDir(inboxFolder()).entryList(QDir::Files).isEmpty());
}

void InstanceGuardTest::unopenableEndpointFails_data()
{
    QTest::addColumn<bool>("withPaths");
    QTest::newRow("with paths") << true;
    QTest::newRow("without paths") << false;
}

void InstanceGuardTest::unopenableEndpointFails()
{
    QFETCH(bool, withPaths);

    // A folder where the socket would go: the server cannot listen, and nobody answers there.
    QCOMPARE(guard->acquire(), InstanceGuard::Role::First);
    const QString address = Platform::localServerAddress(instanceServerName(IntegratedTools::PsdSlim));
    // The inner folder keeps the obstacle non-empty, so neither unlink nor rmdir can clear it out
    // of the server's way.
    QVERIFY(QDir().mkpath(address + QStringLiteral("/occupied")));
    const QStringList paths = withPaths ? QStringList{sandbox.document(QStringLiteral("lost.psd"))} : QStringList{};
    capturedMessages.clear();

    const InstanceGuard::Endpoint result = guard->openEndpoint(*window, paths);
    // Removed before the first comparison, because a failing QCOMPARE returns at once and the
    // obstacle would then break the tests and rows that follow; cleanup() does not touch this
    // folder.
    QDir(address).removeRecursively();
    // Without paths too: a start whose window cannot receive anything is a failure, not a
    // hand-over to a window that does not exist.
    QCOMPARE(result, InstanceGuard::Endpoint::Failed);
    QVERIFY(!guard->server());
    // Comparing the whole filtered list also requires that the failure is logged exactly once.
    QCOMPARE(capturedMessages.filter(QStringLiteral("unable to create the tool instance endpoint")),
             QStringList{QStringLiteral("unable to create the tool instance endpoint ")
                         + instanceServerName(IntegratedTools::PsdSlim)});
}

QTEST_MAIN(InstanceGuardTest)
#include "tst_instanceguard.moc"
