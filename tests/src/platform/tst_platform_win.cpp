// The platform layer's Windows branch: the named mutex of the single-instance guard, the
// per-user and temporary folders, the private-folder checks (which Windows leaves to the
// folders' own access rules) and the process identity.
#include "InstanceLock.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// Qt Test calls each private slot as a test of its own, and every one builds its own locks,
// folders or thread, so their order does not matter.
class TestPlatformWindows : public QObject
{
    Q_OBJECT

private slots:
    void instanceLockIsNamedMutex();
    void folders();
    void privateFoldersAndWritability();
    void processIdentity();
};

void TestPlatformWindows::instanceLockIsNamedMutex()
{
    // The process id keeps two runs of this test in one session from meeting at the same mutex,
    // which would turn the first Created into AlreadyExists.
    const QString name = QStringLiteral("Local\\Folivra.Test.%1").arg(QCoreApplication::applicationPid());
    Platform::InstanceLock first;
    QCOMPARE(first.create(name), Platform::InstanceLock::Outcome::Created);
    {
        // A named mutex lives until its last handle closes, so this block ends `second` before the
        // name is expected to be free again below.
        Platform::InstanceLock second;
        QCOMPARE(second.create(name), Platform::InstanceLock::Outcome::AlreadyExists);
    }
    Platform::InstanceLock other;
    QCOMPARE(other.create(name + QStringLiteral(".other")), Platform::InstanceLock::Outcome::Created);
    first.close();
    first.close(); // safe twice
    Platform::InstanceLock again;
    QCOMPARE(again.create(name), Platform::InstanceLock::Outcome::Created);
}

void TestPlatformWindows::folders()
{
    for (const QString &folder : { Platform::configurationDirectory(), Platform::applicationDataDirectory(),
                                   Platform::temporaryDirectory() }) {
        QVERIFY2(!folder.isEmpty() && QDir::isAbsolutePath(folder), qPrintable(folder));
        QVERIFY2(!folder.contains(QLatin1Char('\\')), qPrintable(folder));
    }
    QCOMPARE(Platform::executableDirectory(), QCoreApplication::applicationDirPath());
    QVERIFY(!Platform::temporaryDirectoryIsShared());

    QTemporaryDir scratch;
    QVERIFY(Platform::isInTemporaryDirectory(scratch.path()));
    // The comparison ignores case and separators, as Windows does.
    QVERIFY(Platform::isInTemporaryDirectory(QDir::toNativeSeparators(scratch.path()).toUpper()));
    // The temporary folder does not count as lying inside itself; only what is below it does.
    QVERIFY(!Platform::isInTemporaryDirectory(Platform::temporaryDirectory()));
}

void TestPlatformWindows::privateFoldersAndWritability()
{
    QTemporaryDir scratch;
    // `filePath` only joins text, so three missing levels, one with a non-ASCII name, have to be
    // made by a single call.
    const QString nested = scratch.filePath(QStringLiteral("Folivra/组件/2.36"));
    QVERIFY(Platform::ensurePrivateDirectory(nested));
    QVERIFY(QFileInfo(nested).isDir());
    QVERIFY(Platform::isWritableDirectory(nested));
    QVERIFY(Platform::isTrustedPath(nested));

    const QString file = scratch.filePath(QStringLiteral("文件.txt"));
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(!Platform::isWritableDirectory(file));
    QVERIFY(!Platform::ensurePrivateDirectory(file));
    QVERIFY(Platform::isTrustedFileForWriting(file));
    // A file to be written may still be missing, though a folder is refused; `isTrustedPath` below
    // demands that the path exists.
    QVERIFY(Platform::isTrustedFileForWriting(scratch.filePath(QStringLiteral("new.txt"))));
    QVERIFY(!Platform::isTrustedFileForWriting(nested));
    QVERIFY(Platform::setOwnerOnlyExecutable(file));
    QVERIFY(!Platform::isTrustedPath(scratch.filePath(QStringLiteral("missing"))));
}

void TestPlatformWindows::processIdentity()
{
    QCOMPARE(Platform::currentProcessId(), QCoreApplication::applicationPid());
    const quint64 here = Platform::currentThreadId();
    QVERIFY(here != 0);
    quint64 there = 0;
    QThread *thread = QThread::create([&there] { there = Platform::currentThreadId(); });
    thread->start();
    // Waiting comes before the read of `there`, which the other thread writes through a reference,
    // and before the delete, since a QThread must not be destroyed while running.
    QVERIFY(thread->wait(10000));
    delete thread;
    QVERIFY(there != 0);
    QVERIFY(there != here);
}

QTEST_GUILESS_MAIN(TestPlatformWindows)
#include "tst_platform_win.moc"
