// Locating and extracting the slimming worker, and the launch interface. The embedded worker
// is a small stand-in bundled with this test. Candidate folders are sandboxed: the first two
// directly through the extraction routine, the real ones through XDG_DATA_HOME and TMPDIR.

#include "FolivraVersion.h"
#include "HelperExtraction.h"
#include "IntegratedTools.h"
#include "Localisation.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace IntegratedTools;
using detail::HelperCandidate;

namespace {

// Exercises the way from the bundled worker to a file on disk, and from a command line to a
// started tool. Most extraction tests hand candidates() to detail::provideHelper(), which tries
// the folders in order and returns the path of the worker, while the later ones go through the
// public functions and the redirected environment. initTestCase() loads the expected bytes once;
// init() and cleanup() give every test row a new sandbox. The launch tests also write beside the
// test executable, outside the sandbox, and m_launchFolder tells cleanup() to clear that up.
const QString Resource = QStringLiteral(":/standalone-helper/Tamsley.exe");

// A file that cannot be opened reads as no bytes, the same as an empty one. Comparing with
// non-empty bytes therefore also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Does not create parent folders, so callers make them first. Comparing the count catches a short
// write, and writing no bytes counts as success (0 == 0).
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Uses lstat, so a link is reported as a link and not as the file it points to. On failure the
// zeroed structure is returned, whose mode 0 matches none of the expected modes.
struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

class TestHelperLocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void embeddedStandIn();
    void cleanExtraction();
    void existingCopyIsTrusted();
    void emptyCopyIsReplaced();
    void blockedCandidatesFallBack_data();
    void blockedCandidatesFallBack();
    void allCandidatesFail();
    void missingResource();
    void sharedTemporaryRefusals_data();
    void sharedTemporaryRefusals();
    void untrustedCopyInSharedFolderIsReplaced_data();
    void untrustedCopyInSharedFolderIsReplaced();

    void realCandidates();
    void realExtraction();
    void otherToolsLiveNextToTheExecutable();

    void commandLine_data();
    void commandLine();
    void launchImageResize();
    void launchRefusals();

private:
    QVector<HelperCandidate> candidates() const;
    QString target(int index) const;

    QTemporaryDir m_settings;
    // Replaced for each row; destroying the QTemporaryDir deletes its folder with everything in
    // it.
    QScopedPointer<QTemporaryDir> m_sandbox;
    QByteArray m_embedded;
    QString m_launchFolder; // <executable folder>/tools/integrated while a launch test runs
};

void TestHelperLocation::initTestCase()
{
    QVERIFY(m_settings.isValid());
    // These values become part of the real folders: organisation and application give the
    // "Folivra/Folivra" under the data folder, and the version names the last element.
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    // The refusal texts are compared in Simplified Chinese: stored as the user's choice, so that
    // the system's languages do not decide it.
    QSettings().setValue(QStringLiteral("general/language"), QStringLiteral("zh_CN"));
    languageSettingChanged();

    // Must not be empty, or the comparisons with readAll() would also pass for a file that is
    // missing.
    m_embedded = readAll(Resource);
    QVERIFY(!m_embedded.isEmpty());
}

// Runs before each test function and before each row of a data-driven one, so no row sees the
// files of another.
void TestHelperLocation::init()
{
    m_sandbox.reset(new QTemporaryDir);
    QVERIFY(m_sandbox->isValid());
    QVERIFY(QDir().mkpath(m_sandbox->filePath(QStringLiteral("tmp"))));
    ::chmod(QFile::encodeName(m_sandbox->filePath(QStringLiteral("tmp"))).constData(), 01777);
    qputenv("TMPDIR", QFile::encodeName(m_sandbox->filePath(QStringLiteral("tmp"))));
    // "data" is named but not created, so the tests can see it being made or put a file in its
    // way.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_sandbox->filePath(QStringLiteral("data"))));
}

// Runs after a failed test too, so a launch test that stops halfway leaves no program beside the
// executable to disturb later tests.
void TestHelperLocation::cleanup()
{
    // The check is essential: QDir takes an empty path for the working directory, which would then
    // be deleted with all its contents.
    if (!m_launchFolder.isEmpty()) {
        QDir(QFileInfo(m_launchFolder).path()).removeRecursively(); // <executable folder>/tools
        m_launchFolder.clear();
    }
    m_sandbox.reset();
}

// Three sandboxed candidates in the roles of the real ones; the third lies in the (redirected)
// shared temporary folder.
QVector<HelperCandidate> TestHelperLocation::candidates() const
{
    // The order is the order of trying. The flag marks the third folder as shared, and the tests
    // of ownership and permissions work on that one. Built anew at each call from the current
    // sandbox, so the result must not be kept across rows.
    return {
        { m_sandbox->filePath(QStringLiteral("data/components/" FOLIVRA_VERSION)), false },
        { m_sandbox->filePath(QStringLiteral("bin/components/" FOLIVRA_VERSION)), false },
        { m_sandbox->filePath(QStringLiteral("tmp/Folivra/components/" FOLIVRA_VERSION)), true },
    };
}

// Takes an index from 0 to 2, matching the order in candidates().
QString TestHelperLocation::target(int index) const
{
    return candidates().at(index).folder + QStringLiteral("/Tamsley.exe");
}

// Pins the names that the other tests spell out themselves, in Resource, target() and the folder
// literals.
void TestHelperLocation::embeddedStandIn()
{
    QCOMPARE(embeddedHelperResourcePath(), Resource);
    QCOMPARE(helperFileName(), QStringLiteral("Tamsley.exe"));
    QCOMPARE(versionedComponentsFolder(), QStringLiteral("components/" FOLIVRA_VERSION));
}

void TestHelperLocation::cleanExtraction()
{
    const QString path = detail::provideHelper(candidates(), Resource, helperFileName());
    QCOMPARE(path, target(0));
    QCOMPARE(readAll(path), m_embedded);
    // The mask keeps the permission and special bits and drops the file type, so 0700 means
    // exactly owner read, write and execute.
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(0700));
    // Only the final file is left behind: no temporary files of the atomic write.
    QCOMPARE(QDir(candidates().at(0).folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{ QStringLiteral("Tamsley.exe") });
    // The search ends at the first success, so the later folders must not even be created.
    QVERIFY(!QFileInfo::exists(candidates().at(1).folder));
    QVERIFY(!QFileInfo::exists(candidates().at(2).folder));

    // Later calls find it without writing again.
    const ino_t inode = statOf(path).st_ino;
    QCOMPARE(detail::provideHelper(candidates(), Resource, helperFileName()), path);
    // An atomic write puts a new file in place of the old one, which would give another inode
    // number. The same number shows that the file was left alone, which equal contents could not.
    QCOMPARE(statOf(path).st_ino, inode);
}

void TestHelperLocation::existingCopyIsTrusted()
{
    // A non-empty copy is returned unchanged, even when it differs from the embedded one.
    QVERIFY(QDir().mkpath(candidates().at(0).folder));
    QVERIFY(writeFile(target(0), "damaged"));
    // This is the rule for a folder that is not shared: having content is enough, and the seven
    // bytes are not checked against the resource. In the shared folder a copy also has to pass
    // ownership and permission checks.
    QCOMPARE(detail::provideHelper(candidates(), Resource, helperFileName()), target(0));
    QCOMPARE(readAll(target(0)), QByteArray("damaged"));
}

void TestHelperLocation::emptyCopyIsReplaced()
{
    QVERIFY(QDir().mkpath(candidates().at(0).folder));
    // The file exists but has no bytes, so existence alone must not be taken for a usable copy.
    QVERIFY(writeFile(target(0), QByteArray()));
    QCOMPARE(detail::provideHelper(candidates(), Resource, helperFileName()), target(0));
    QCOMPARE(readAll(target(0)), m_embedded);
}

void TestHelperLocation::blockedCandidatesFallBack_data()
{
    QTest::addColumn<QStringList>("blockers"); // regular files placed where folders should be
    QTest::addColumn<int>("expected");
    // A regular file at "data/components" keeps the version folder below it from being made, so
    // candidate 0 fails and 1 is expected. The next row also puts a file at "bin", which blocks
    // candidate 1 one level higher and leaves 2.
    QTest::newRow("first blocked") << QStringList{ "data/components" } << 1;
    QTest::newRow("first two blocked") << QStringList{ "data/components", "bin" } << 2;
    QTest::newRow("folder named like the worker") << QStringList{} << 1; // see below
}

void TestHelperLocation::blockedCandidatesFallBack()
{
    QFETCH(QStringList, blockers);
    QFETCH(int, expected);
    for (const QString &blocker : blockers) {
        // Only the parent is created: "data" for "data/components", and the sandbox itself for
        // "bin". The blocker then takes the name of the folder that extraction needs.
        QVERIFY(QDir().mkpath(QFileInfo(m_sandbox->filePath(blocker)).path()));
        QVERIFY(writeFile(m_sandbox->filePath(blocker), "in the way"));
    }
    if (blockers.isEmpty()) // a folder standing where the worker should be is no worker
        QVERIFY(QDir().mkpath(target(0)));

    const QString path = detail::provideHelper(candidates(), Resource, helperFileName());
    QCOMPARE(path, target(expected));
    QCOMPARE(readAll(path), m_embedded);
    if (expected == 2) {
        // The shared temporary folder: every element created owner-only.
        const QString temp = m_sandbox->filePath(QStringLiteral("tmp"));
        // Goes through every level below tmp, because a level that others can write to would let
        // them swap what lies beneath it. tmp itself is left out, being 01777 by design.
        for (const QString &element : { temp + QStringLiteral("/Folivra"), temp + QStringLiteral("/Folivra/components"),
                                        candidates().at(2).folder }) {
            QCOMPARE(statOf(element).st_mode & 07777, mode_t(0700));
            QCOMPARE(statOf(element).st_uid, ::geteuid());
        }
        QCOMPARE(statOf(path).st_mode & 07777, mode_t(0700));
    }
}

// With a file in the way of each of the three folders the result is an empty path, which is how
// provideHelper() reports failure.
void TestHelperLocation::allCandidatesFail()
{
    QVERIFY(QDir().mkpath(m_sandbox->filePath(QStringLiteral("data"))));
    // "tmp" exists since init() and "bin" lies directly in the sandbox, so "data" is the one
    // parent that had to be made above.
    for (const char *blocker : { "data/components", "bin", "tmp/Folivra" })
        QVERIFY(writeFile(m_sandbox->filePath(QString::fromLatin1(blocker)), "in the way"));
    QCOMPARE(detail::provideHelper(candidates(), Resource, helperFileName()), QString());
}

void TestHelperLocation::missingResource()
{
    QCOMPARE(detail::provideHelper(candidates(), QStringLiteral(":/standalone-helper/none.exe"), helperFileName()),
             QString());
    // A failed read of the resource must not leave a file behind: an empty or partial one could be
    // found by a later call.
    QVERIFY(!QFileInfo::exists(target(0)));
    QVERIFY(!QFileInfo::exists(target(1)));
    QVERIFY(!QFileInfo::exists(target(2)));
}

void TestHelperLocation::sharedTemporaryRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("Folivra writable by others") << "chmod0777";
    // The rows that change the owner need the right to give files away, normally root; without it
    // chown fails and so does the row.
    QTest::newRow("Folivra owned by someone else") << "chown";
    QTest::newRow("components owned by someone else, worker present") << "chown-components";
    QTest::newRow("Folivra is a link") << "symlink";
}

// A shared folder with a wrong element in its chain is refused as a whole: the worker in it is
// neither returned nor replaced.
void TestHelperLocation::sharedTemporaryRefusals()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(m_sandbox->filePath(QStringLiteral("data"))));
    // Files block the first two candidates, so the outcome depends on the shared folder alone.
    QVERIFY(writeFile(m_sandbox->filePath(QStringLiteral("data/components")), "in the way"));
    QVERIFY(writeFile(m_sandbox->filePath(QStringLiteral("bin")), "in the way"));

    const QString top = m_sandbox->filePath(QStringLiteral("tmp/Folivra"));
    const QString elsewhere = m_sandbox->filePath(QStringLiteral("elsewhere"));
    if (kind == QLatin1String("symlink")) {
        // Someone else's folder with a ready-made "worker" in it.
        QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/components/" FOLIVRA_VERSION)));
        QVERIFY(writeFile(elsewhere + QStringLiteral("/components/" FOLIVRA_VERSION "/Tamsley.exe"), "planted"));
        QVERIFY(QFile::link(elsewhere, top));
    } else {
        // Builds the private folders and an owner-only worker first, then changes one element
        // according to the row. The refusal can then be put down to that one change.
        QVERIFY(Platform::ensurePrivateDirectory(candidates().at(2).folder));
        QVERIFY(writeFile(target(2), "planted"));
        ::chmod(QFile::encodeName(target(2)).constData(), 0700);
        if (kind == QLatin1String("chmod0777"))
            QCOMPARE(::chmod(QFile::encodeName(top).constData(), 0777), 0);
        else if (kind == QLatin1String("chown"))
            QCOMPARE(::chown(QFile::encodeName(top).constData(), 4242, 4242), 0);
        else
            QCOMPARE(::chown(QFile::encodeName(top + QStringLiteral("/components")).constData(), 4242, 4242), 0);
    }

    QCOMPARE(detail::provideHelper(candidates(), Resource, helperFileName()), QString());
    // The planted bytes are still there, so nothing was written into the refused folder. For the
    // link they are read where the link leads.
    QCOMPARE(readAll(kind == QLatin1String("symlink") ? elsewhere + QStringLiteral("/components/" FOLIVRA_VERSION "/Tamsley.exe")
                                                      : target(2)),
             QByteArray("planted"));
}

void TestHelperLocation::untrustedCopyInSharedFolderIsReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("worker writable by others") << "chmod0666";
    QTest::newRow("worker owned by someone else") << "chown";
    QTest::newRow("worker is a link") << "symlink";
}

// The counterpart of the refusals above: here the folders are in order and just the worker file is
// wrong, so extraction goes ahead and overrides the existing copy although it has content.
void TestHelperLocation::untrustedCopyInSharedFolderIsReplaced()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(m_sandbox->filePath(QStringLiteral("data"))));
    QVERIFY(writeFile(m_sandbox->filePath(QStringLiteral("data/components")), "in the way"));
    QVERIFY(writeFile(m_sandbox->filePath(QStringLiteral("bin")), "in the way"));
    QVERIFY(Platform::ensurePrivateDirectory(candidates().at(2).folder));

    // The link points to this file. Its bytes are compared at the end to show that the link was
    // replaced and not written through.
    const QString outside = m_sandbox->filePath(QStringLiteral("outside.exe"));
    QVERIFY(writeFile(outside, "outside"));
    const QByteArray target2 = QFile::encodeName(target(2));
    if (kind == QLatin1String("symlink")) {
        QVERIFY(QFile::link(outside, target(2)));
    } else {
        QVERIFY(writeFile(target(2), "planted"));
        if (kind == QLatin1String("chmod0666"))
            QCOMPARE(::chmod(target2.constData(), 0666), 0);
        else
            QCOMPARE(::chown(target2.constData(), 4242, 4242), 0);
    }

    // The folder is ours, so the copy we cannot trust is replaced by a fresh extraction.
    QCOMPARE(detail::provideHelper(candidates(), Resource, helperFileName()), target(2));
    QCOMPARE(readAll(target(2)), m_embedded);
    const struct stat st = statOf(target(2));
    // statOf() does not follow links, so this fails if the link is still in place.
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(readAll(outside), QByteArray("outside"));
}

void TestHelperLocation::realCandidates()
{
    const QStringList folders = helperCandidateFolders();
    QCOMPARE(folders.size(), 3);
    // Unlike the first entry of candidates(), the real one has the organisation and application
    // names between the data folder and "components".
    QCOMPARE(folders.at(0), m_sandbox->filePath(QStringLiteral("data/Folivra/Folivra/components/" FOLIVRA_VERSION)));
    QCOMPARE(folders.at(1), QCoreApplication::applicationDirPath() + QStringLiteral("/components/" FOLIVRA_VERSION));
    QCOMPARE(folders.at(2), m_sandbox->filePath(QStringLiteral("tmp/Folivra/components/" FOLIVRA_VERSION)));

    // The version is read at each call.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.9"));
    QVERIFY(helperCandidateFolders().at(0).endsWith(QStringLiteral("/components/9.9")));
    // The version belongs to the whole process and init() does not set it, so it has to be put
    // back for the tests that follow.
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
}

// The same extraction through the public function, which picks its own folders; the redirected
// XDG_DATA_HOME keeps it inside the sandbox.
void TestHelperLocation::realExtraction()
{
    const QString path = helperExecutablePath(PsdSlim);
    QCOMPARE(path, m_sandbox->filePath(QStringLiteral("data/Folivra/Folivra/components/" FOLIVRA_VERSION "/Tamsley.exe")));
    QCOMPARE(readAll(path), m_embedded);
}

void TestHelperLocation::otherToolsLiveNextToTheExecutable()
{
    const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/tools/integrated/");
    QCOMPARE(helperExecutablePath(ImageResize), base + QStringLiteral("Dunmere.exe"));
    QCOMPARE(helperExecutablePath(LayerExport), base + QStringLiteral("Brenlow.exe"));
    // Holds only while no launch test has left its folder behind, which is why cleanup() removes
    // all of "tools".
    QVERIFY(!QFileInfo::exists(base)); // nothing is tested or created
}

void TestHelperLocation::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("exitCode"); // 99: left alone
    QTest::newRow("no option") << QStringList{ "Hollick", "a.psd" } << false << 99;
    QTest::newRow("option in other case") << QStringList{ "Hollick", "--Integrated-Tool", "image-resize" } << false << 99;
    QTest::newRow("option last") << QStringList{ "Hollick", "--integrated-tool" } << true << 2;
    QTest::newRow("unknown key") << QStringList{ "Hollick", "--integrated-tool", "resize" } << true << 2;
    // The option is not handled here, yet the code is set to 2. As handled rows also give 2, the
    // code alone does not tell whether the option was handled; the return value does.
    QTest::newRow("slimming key") << QStringList{ "Hollick", "--integrated-tool", "ZUV-EVIR" } << false << 2;
    QTest::newRow("layer export key") << QStringList{ "Hollick", "--integrated-tool", "layer-export", "x.psd" } << false << 2;
}

void TestHelperLocation::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, handled);
    // 99 is none of the expected exit codes, so it shows when the code was not written.
    int code = 99;
    QCOMPARE(handleCommandLine(arguments, &code), handled);
    QTEST(code, "exitCode");
    QCOMPARE(handleCommandLine(arguments, nullptr), handled);
}

void TestHelperLocation::launchImageResize()
{
    // A missing program: the warning is logged and the exit code is 3.
    const QString jpeg = m_sandbox->filePath(QStringLiteral("photo.jpeg"));
    QVERIFY(writeFile(jpeg, "jpeg"));
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tools/integrated/Dunmere.exe");
    // The first half relies on the program being absent; a leftover one would be started instead.
    QVERIFY(!QFileInfo::exists(program));
    // The file is passed relative to the sandbox, as "photo.jpeg", so it resolves only while the
    // sandbox is the working directory.
    const QStringList arguments = { QStringLiteral("Hollick"), QStringLiteral("--integrated-tool"),
                                    QStringLiteral("image-resize"), QDir(m_sandbox->path()).relativeFilePath(jpeg) };
    // The text has to match exactly. QTest also fails the test if the announced warning does not
    // arrive.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("integrated tool launch failed image-resize 工具文件不存在：")
                                                  + program));
    int code = 99;
    const QString previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_sandbox->path()));
    // Goes back even when a check below returns early. The working directory would otherwise stay
    // inside the sandbox that cleanup() deletes.
    auto restore = qScopeGuard([&previousFolder] { QDir::setCurrent(previousFolder); });
    QVERIFY(handleCommandLine(arguments, &code));
    QCOMPARE(code, 3);

    // With the program in place it is started detached, in its own folder, with the file's
    // absolute path.
    m_launchFolder = QFileInfo(program).path();
    QVERIFY(QDir().mkpath(m_launchFolder));
    const QString record = m_sandbox->filePath(QStringLiteral("launch-record"));
    QVERIFY(writeFile(program, "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$HOLLICK_TEST_RECORD.part\"\n"
                               "mv \"$HOLLICK_TEST_RECORD.part\" \"$HOLLICK_TEST_RECORD\"\n"));
    // A newly written file has no execute permission, and without it the script could not be
    // started.
    QVERIFY(Platform::setOwnerOnlyExecutable(program));
    // A detached program inherits the environment, which is how the script learns where to write
    // without an extra argument.
    qputenv("HOLLICK_TEST_RECORD", QFile::encodeName(record));
    code = 99;
    QVERIFY(handleCommandLine(arguments, &code));
    QCOMPARE(code, 0);
    // There is no process object to wait on after a detached start, so the test polls for the
    // record for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
    const QStringList lines = QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The folder is compared in canonical form, since pwd may report it with links resolved. The
    // second line is the absolute path, although the command line held a relative one.
    QCOMPARE(lines, (QStringList{ QFileInfo(program).canonicalPath(), jpeg }));
    qunsetenv("HOLLICK_TEST_RECORD");
}

void TestHelperLocation::launchRefusals()
{
    const QString psd = m_sandbox->filePath(QStringLiteral("a.psd"));
    QVERIFY(writeFile(psd, "8BPS"));
    QString error;

    // A wrong file type for the tool.
    m_launchFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/tools/integrated");
    QVERIFY(QDir().mkpath(m_launchFolder));
    // With the program present, the refusal below can come from the file type alone and not from a
    // missing file.
    QVERIFY(writeFile(m_launchFolder + QStringLiteral("/Dunmere.exe"), "#!/bin/sh\nexit 0\n"));
    QVERIFY(!launchTool(ImageResize, { psd }, &error));
    QCOMPARE(error, QStringLiteral("所选文件类型不适用于该工具。"));
    QVERIFY(!launchTool(ImageResize, { psd }, nullptr));

    // The slimming worker takes job files only; it is not started with document paths.
    error.clear();
    // A psd suits this tool, so it is not the type check that refuses; the message names the tool
    // by its title, not by its executable.
    QVERIFY(!launchTool(PsdSlim, { psd }, &error));
    QCOMPARE(error, QStringLiteral("无法启动工具：Pellwick"));

    // No program file: layer export's program is absent.
    error.clear();
    // The type fits again and the folder exists, so the call gets as far as looking for the
    // program, and the message carries its full path.
    QVERIFY(!launchTool(LayerExport, { psd }, &error));
    QCOMPARE(error, QStringLiteral("工具文件不存在：") + m_launchFolder + QStringLiteral("/Brenlow.exe"));
}

// The application object has to exist before the tests run, because applicationDirPath() depends
// on it. The result of qExec() becomes the exit code, so failed tests give a non-zero one.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestHelperLocation test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_helperlocation.moc"
