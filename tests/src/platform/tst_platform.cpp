// The private-folder checks of the platform layer. We run as root, where permission bits stop
// nothing, so the checks are exercised through what they inspect: ownership (chown to another
// user), mode bits (chmod) and symbolic links.

#include "FolivraVersion.h"
#include "Platform.h"

#include <QCoreApplication>
#include <cstdio>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The number only has to differ from the user who runs the tests. chown takes a plain number, so
// no account with it need exist.
constexpr uid_t OtherUser = 4242;

// Uses lstat, so for a link it reports the link and not its target. The mask includes the
// set-user, set-group and sticky bits, so a comparison with 0700 also demands that these are
// clear. A failed call gives 0, which equals none of the modes expected here.
mode_t modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Opening with WriteOnly empties an existing file but keeps the same file on disk, which the
// "rewrite" case of fileIdentityFollowsChanges depends on. The file is closed on return, so its
// content is written out before the caller goes on.
bool makeFile(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Lets a FileIdentity be a test data column for addColumn and QFETCH. The macro has to stand
// outside any namespace and before those uses.
Q_DECLARE_METATYPE(Platform::FileIdentity)

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function, and again for each data row, with cleanup
    // after it. Every row therefore starts with an empty sandbox, and the ownership and modes
    // spoiled by one row do not reach the next.
    void init();
    void cleanup();

    void temporaryFolderMembership();
    void createsOwnerOnlyChain();
    void refusesUntrustedElement_data();
    void refusesUntrustedElement();
    void outsideTemporaryOnlyTheFolderCounts();
    void trustedFileForWriting_data();
    void trustedFileForWriting();
    void writableDirectory();
    void ownerOnlyExecutable();
    void processIdentity();
    void pathComparison_data();
    void pathComparison();
    void fileStateComparison_data();
    void fileStateComparison();
    void fileIdentityFollowsChanges_data();
    void fileIdentityFollowsChanges();

private:
    QScopedPointer<QTemporaryDir> m_sandbox;
    QString m_temp;
    // Null means that TMPDIR was not set, which is different from set but empty; cleanup restores
    // each case in its own way.
    QByteArray m_savedTmpdir;
};

void TestPlatform::init()
{
    // Created before TMPDIR is redirected, so the sandbox lies in the usual temporary folder and
    // the redirected one lies inside the sandbox.
    m_sandbox.reset(new QTemporaryDir);
    QVERIFY(m_sandbox->isValid());
    m_temp = m_sandbox->filePath(QStringLiteral("tmp"));
    // The mode given by mkpath depends on the umask, so the chmod below sets it outright.
    QVERIFY(QDir().mkpath(m_temp));
    ::chmod(QFile::encodeName(m_temp).constData(), 01777); // like /tmp
    m_savedTmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_temp));
    // Makes sure that the redirection took effect; otherwise the tests would work on the real
    // temporary folder.
    QCOMPARE(QDir::cleanPath(Platform::temporaryDirectory()), QDir::cleanPath(m_temp));
}

void TestPlatform::cleanup()
{
    if (m_savedTmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_savedTmpdir);
    m_sandbox.reset();
}

void TestPlatform::temporaryFolderMembership()
{
    // The temporary folder does not count as being inside itself, with or without a trailing
    // slash.
    QVERIFY(!Platform::isInTemporaryDirectory(m_temp));
    QVERIFY(!Platform::isInTemporaryDirectory(m_temp + QStringLiteral("/")));
    QVERIFY(Platform::isInTemporaryDirectory(m_temp + QStringLiteral("/Folivra")));
    // The ".." is resolved first, giving Folivra/x, which is still inside. None of these paths
    // exist, so the answer comes from the path text and not from a file being there.
    QVERIFY(Platform::isInTemporaryDirectory(m_temp + QStringLiteral("/Folivra/logs/../x")));
    QVERIFY(!Platform::isInTemporaryDirectory(m_temp + QStringLiteral("x/Folivra"))); // same prefix
    QVERIFY(!Platform::isInTemporaryDirectory(m_sandbox->path()));
    QVERIFY(!Platform::isInTemporaryDirectory(QString()));
}

void TestPlatform::createsOwnerOnlyChain()
{
    const QString target = m_temp + QStringLiteral("/Folivra/components/" FOLIVRA_VERSION);
    QVERIFY(Platform::ensurePrivateDirectory(target));
    // Each newly made level must be closed to others, not just the last one: whoever can write to
    // an upper folder can swap the folders below it.
    for (const QString &element : { m_temp + QStringLiteral("/Folivra"),
                                    m_temp + QStringLiteral("/Folivra/components"), target }) {
        QVERIFY2(QFileInfo(element).isDir(), qPrintable(element));
        QCOMPARE(modeOf(element), mode_t(0700));
    }
    // An existing private chain is accepted again.
    QVERIFY(Platform::ensurePrivateDirectory(target));
    // A second branch under the same top folder: the existing element is accepted and only the new
    // one is created.
    QVERIFY(Platform::ensurePrivateDirectory(m_temp + QStringLiteral("/Folivra/logs")));
}

void TestPlatform::refusesUntrustedElement_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("element"); // relative to the temporary folder
    QTest::newRow("top folder writable by others") << "chmod0777" << "Folivra";
    QTest::newRow("top folder writable by group") << "chmod0770" << "Folivra";
    QTest::newRow("middle folder writable by others") << "chmod0777" << "Folivra/components";
    QTest::newRow("top folder owned by someone else") << "chown" << "Folivra";
    QTest::newRow("leaf owned by someone else") << "chown" << "Folivra/components/" FOLIVRA_VERSION;
    QTest::newRow("top folder is a link") << "symlink" << "Folivra";
}

void TestPlatform::refusesUntrustedElement()
{
    QFETCH(QString, kind);
    QFETCH(QString, element);
    const QString path = m_temp + QLatin1Char('/') + element;
    const QByteArray native = QFile::encodeName(path);

    if (kind == QLatin1String("symlink")) {
        // The target is our own folder with mode 0700, so the link itself is the only thing left
        // to object to. This branch skips ensurePrivateDirectory, because the link needs the place
        // where that call would create a real folder.
        const QString elsewhere = m_sandbox->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
        QVERIFY(QFile::link(elsewhere, path));
    } else {
        // Builds a proper chain first and then spoils just the one element, so a refusal can only
        // come from that change.
        QVERIFY(Platform::ensurePrivateDirectory(path));
        if (kind == QLatin1String("chmod0777"))
            QCOMPARE(::chmod(native.constData(), 0777), 0);
        else if (kind == QLatin1String("chmod0770"))
            QCOMPARE(::chmod(native.constData(), 0770), 0);
        else
            QCOMPARE(::chown(native.constData(), OtherUser, OtherUser), 0);
    }

    QVERIFY(!Platform::isTrustedPath(path));
    // Asks for the full chain whichever element was spoiled, so one bad upper folder must be
    // enough to refuse the folders below it.
    QVERIFY(!Platform::ensurePrivateDirectory(m_temp + QStringLiteral("/Folivra/components/" FOLIVRA_VERSION)));
    // Nothing is created below an element that is not ours.
    if (element == QLatin1String("Folivra"))
        QVERIFY(!QFileInfo::exists(m_temp + QStringLiteral("/Folivra/components")));
}

void TestPlatform::outsideTemporaryOnlyTheFolderCounts()
{
    // The sandbox itself is outside the (redirected) temporary folder.
    const QString parent = m_sandbox->filePath(QStringLiteral("shared"));
    // This parent is open to everybody and has no sticky bit. Inside the temporary folder such a
    // parent would be refused.
    QVERIFY(QDir().mkpath(parent));
    ::chmod(QFile::encodeName(parent).constData(), 0777);
    const QString folder = parent + QStringLiteral("/private");
    // Accepted in spite of the open parent, because outside the temporary folder only the
    // requested folder itself is judged.
    QVERIFY(Platform::ensurePrivateDirectory(folder));
    QCOMPARE(modeOf(folder), mode_t(0700));

    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QVERIFY(Platform::ensurePrivateDirectory(folder)); // readable by others, not writable
    ::chmod(QFile::encodeName(folder).constData(), 0757);
    // 0757 differs from the accepted 0755 only in the write bit for others, so that bit alone
    // decides.
    QVERIFY(!Platform::ensurePrivateDirectory(folder));

    // A regular file where the folder should be.
    QVERIFY(makeFile(parent + QStringLiteral("/file")));
    QVERIFY(!Platform::ensurePrivateDirectory(parent + QStringLiteral("/file")));
    // Nothing can be created below a regular file, so this has to come back as a plain refusal.
    QVERIFY(!Platform::ensurePrivateDirectory(parent + QStringLiteral("/file/below")));
    QVERIFY(!Platform::ensurePrivateDirectory(QString()));
}

void TestPlatform::trustedFileForWriting_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("trusted");
    // A log file that does not exist yet must be accepted, or the first one could not be created.
    // The folder around it has already been made private by the test.
    QTest::newRow("missing file") << "missing" << true;
    QTest::newRow("own file 0600") << "own0600" << true;
    QTest::newRow("own file 0644") << "own0644" << true;
    QTest::newRow("file writable by others") << "own0666" << false;
    QTest::newRow("file owned by someone else") << "foreign" << false;
    QTest::newRow("link to an own file") << "symlink" << false;
    // Opening such a link for writing would create its target, here a file outside the private
    // folder, so a missing target must not pass for a missing file.
    QTest::newRow("dangling link") << "dangling" << false;
    QTest::newRow("folder") << "folder" << false;
}

void TestPlatform::trustedFileForWriting()
{
    QFETCH(QString, kind);
    QFETCH(bool, trusted);
    const QString folder = m_temp + QStringLiteral("/Folivra/logs");
    QVERIFY(Platform::ensurePrivateDirectory(folder));
    const QString path = folder + QStringLiteral("/runtime.log");
    const QByteArray native = QFile::encodeName(path);
    const QString outside = m_sandbox->filePath(QStringLiteral("outside.log"));

    // The rest of the name is the mode in octal: "own0644" gives "0644", which is read in base 8.
    // A row for another mode needs only a new name.
    if (kind.startsWith(QLatin1String("own"))) {
        QVERIFY(makeFile(path));
        ::chmod(native.constData(), kind.mid(3).toUInt(nullptr, 8));
    } else if (kind == QLatin1String("foreign")) {
        QVERIFY(makeFile(path));
        ::chmod(native.constData(), 0600);
        // The mode was set to 0600 before the owner changed, so ownership is the only reason left
        // for a refusal.
        QCOMPARE(::chown(native.constData(), OtherUser, OtherUser), 0);
    } else if (kind == QLatin1String("symlink")) {
        // The target is an own file with mode 0600, acceptable in itself, so the refusal must come
        // from the link.
        QVERIFY(makeFile(outside));
        ::chmod(QFile::encodeName(outside).constData(), 0600);
        QVERIFY(QFile::link(outside, path));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(outside, path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
        ::chmod(native.constData(), 0700);
    }
    QCOMPARE(Platform::isTrustedFileForWriting(path), trusted);
}

void TestPlatform::writableDirectory()
{
    QVERIFY(Platform::isWritableDirectory(m_sandbox->path()));
    // Hidden entries are listed too, so a leftover probe would also be found if its name began
    // with a dot.
    QVERIFY(QDir(m_sandbox->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral("write-probe")).isEmpty()); // the probe is gone again
    const QString file = m_sandbox->filePath(QStringLiteral("plain"));
    QVERIFY(makeFile(file));
    QVERIFY(!Platform::isWritableDirectory(file));
    QVERIFY(!Platform::isWritableDirectory(m_sandbox->filePath(QStringLiteral("missing"))));
    QVERIFY(!Platform::isWritableDirectory(QString()));
}

void TestPlatform::ownerOnlyExecutable()
{
    const QString file = m_sandbox->filePath(QStringLiteral("tool"));
    QVERIFY(makeFile(file));
    ::chmod(QFile::encodeName(file).constData(), 0666);
    QVERIFY(Platform::setOwnerOnlyExecutable(file));
    // Starting from 0666, the result must be exactly 0700. Merely adding the execute bit for the
    // owner would give 0766 and leave the file open to others.
    QCOMPARE(modeOf(file), mode_t(0700));
    QVERIFY(!Platform::setOwnerOnlyExecutable(m_sandbox->filePath(QStringLiteral("missing"))));
}

void TestPlatform::processIdentity()
{
    QCOMPARE(Platform::currentProcessId(), QCoreApplication::applicationPid());
    const quint64 mainThread = Platform::currentThreadId();
    QVERIFY(mainThread != 0);
    // A second call on the same thread must give the same number, or log lines and comparisons by
    // thread could not be matched.
    QCOMPARE(Platform::currentThreadId(), mainThread);
    quint64 otherThread = 0;
    // The main thread goes on living while this one runs, so the system cannot give both the same
    // number.
    QScopedPointer<QThread> thread(QThread::create([&otherThread] { otherThread = Platform::currentThreadId(); }));
    thread->start();
    // otherThread may be read only after the wait: until then the other thread can still be
    // writing to it.
    QVERIFY(thread->wait(5000));
    QVERIFY(otherThread != 0);
    QVERIFY(otherThread != mainThread);
}

void TestPlatform::pathComparison_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // Both expectations are stored with each row, and pathComparison picks the one for the
    // platform it was built for.
    QTest::addColumn<bool>("sameOnLinux");
    QTest::addColumn<bool>("sameOnWindowsAndMac");

    QTest::newRow("identical") << "/work/Poster.psd" << "/work/Poster.psd" << true << true;
    QTest::newRow("file name in another case") << "/work/Poster.psd" << "/work/poster.psd" << false << true;
    QTest::newRow("folder in another case") << "/Work/a.psd" << "/work/a.psd" << false << true;
    // Lowering only the letters A to Z would not make these two equal, so this row asks for case
    // rules beyond ASCII.
    QTest::newRow("non-ASCII letters in another case") << "/w/Ärger.psd" << "/w/ärger.psd" << false << true;
    QTest::newRow("different names") << "/work/a.psd" << "/work/b.psd" << false << false;
}

void TestPlatform::pathComparison()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, sameOnLinux);
    QFETCH(bool, sameOnWindowsAndMac);
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    constexpr bool caseBlind = true;
#else
    constexpr bool caseBlind = false;
#endif
    const bool same = caseBlind ? sameOnWindowsAndMac : sameOnLinux;
    QCOMPARE(Platform::pathCaseSensitivity(), caseBlind ? Qt::CaseInsensitive : Qt::CaseSensitive);
    QCOMPARE(Platform::samePath(a, b), same);
    // The order of the two paths must not matter.
    QCOMPARE(Platform::samePath(b, a), same);
    // The key agrees with the comparison, so that sets of paths follow it.
    QCOMPARE(Platform::pathComparisonKey(a) == Platform::pathComparisonKey(b), same);
}

void TestPlatform::fileStateComparison_data()
{
    QTest::addColumn<Platform::FileIdentity>("later");
    QTest::addColumn<bool>("same");
    // Has to stay the same as the base in fileStateComparison(), since the rows are variations of
    // this one. No figure in it is zero, because zero stands for a figure that the system did not
    // give.
    const Platform::FileIdentity base {true, 1000, 5'000'000'000, 6'000'000'000, 7, 8};
    // Works on a copy, so each row differs from the base only in what its lambda changes and the
    // next row starts clean.
    const auto with = [&base](auto change) {
        Platform::FileIdentity changed = base;
        change(changed);
        return changed;
    };
    // Each figure counts on its own: a file system may keep any one of them unchanged.
    QTest::newRow("all alike") << base << true;
    QTest::newRow("other size") << with([](auto &f) { f.size = 1001; }) << false;
    // One nanosecond is enough: times are compared exactly, without rounding to seconds.
    QTest::newRow("other modification time") << with([](auto &f) { f.modifiedNs += 1; }) << false;
    QTest::newRow("other change time") << with([](auto &f) { f.changedNs += 1; }) << false;
    QTest::newRow("other file on the volume") << with([](auto &f) { f.fileIndex = 9; }) << false;
    QTest::newRow("other volume") << with([](auto &f) { f.volume = 9; }) << false;
    QTest::newRow("gone") << with([](auto &f) { f.exists = false; }) << false;
    // A figure the system does not give is left out, not taken for a change.
    QTest::newRow("no change time") << with([](auto &f) { f.changedNs = 0; }) << true;
    // A missing index is shown by volume and file index both being zero. The other figures still
    // match, so the state counts as the same.
    QTest::newRow("no file index") << with([](auto &f) { f.volume = 0; f.fileIndex = 0; })
                                   << true;
}

void TestPlatform::fileStateComparison()
{
    QFETCH(Platform::FileIdentity, later);
    QFETCH(bool, same);
    const Platform::FileIdentity base {true, 1000, 5'000'000'000, 6'000'000'000, 7, 8};
    QCOMPARE(Platform::sameFileState(base, later), same);
    // Checked both ways round, so that a figure may be missing from either the earlier or the
    // later state.
    QCOMPARE(Platform::sameFileState(later, base), same);
}

void TestPlatform::fileIdentityFollowsChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("rewritten, same size, time set back") << QStringLiteral("rewrite");
    QTest::newRow("replaced by rename, same size, time set back") << QStringLiteral("rename");
}

void TestPlatform::fileIdentityFollowsChanges()
{
    QFETCH(QString, change);
    const QString path = m_sandbox->filePath(QStringLiteral("poster.psd"));
    QVERIFY(makeFile(path, "abcd"));
    const Platform::FileIdentity before = Platform::fileIdentity(path);
    QVERIFY(before.exists);
    QCOMPARE(before.size, 4);
    // Two readings of an untouched file must agree; otherwise the difference found at the end
    // would prove nothing.
    QVERIFY(Platform::sameFileState(before, Platform::fileIdentity(path)));
    // The sandbox is a folder, and for a folder the identity reports that no file exists.
    QVERIFY(!Platform::fileIdentity(m_sandbox->path()).exists);

    // A save within the same two seconds on a file system that keeps times to two seconds looks
    // like this: same size, same modification time.
    QThread::msleep(20);
    // Rewriting keeps the same file, so with size and time alike only the change time can tell;
    // the pause before this gives that time room to move on. Renaming puts another file in its
    // place.
    if (change == QLatin1String("rewrite")) {
        QVERIFY(makeFile(path, "wxyz"));
    } else {
        // The new file is written while the old one still exists, so the two cannot share one file
        // index.
        const QString saved = m_sandbox->filePath(QStringLiteral("poster.tmp"));
        QVERIFY(makeFile(saved, "wxyz"));
        QVERIFY(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(path).constData())
                == 0);
    }
    // The exact time back, to the nanosecond.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {time_t(before.modifiedNs / 1000000000),
                                       long(before.modifiedNs % 1000000000)}};
    // Splits the nanoseconds into seconds and a rest: 5000000123 becomes 5 s and 123 ns.
    // UTIME_OMIT leaves the access time alone. The call itself moves the change time forward,
    // which a program cannot set back this way.
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
    const Platform::FileIdentity after = Platform::fileIdentity(path);
    // Confirms that size and modification time really are alike, so the difference found below
    // must come from the change time or the file index.
    QCOMPARE(after.size, before.size);
    QCOMPARE(after.modifiedNs, before.modifiedNs);
    QVERIFY(!Platform::sameFileState(before, after));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
