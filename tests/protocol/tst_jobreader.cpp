/*
 * Checks how job JSON, given as text or as a file, becomes a WorkerJob: the truth values of its
 * options, the file list, the refusal of bad input and the resolving of paths. Data-driven tests
 * feed one JSON text per row through the reader, in part by way of thin wrappers that convert
 * between Qt types and UTF-8 std::string. Several tests fill the job with opposite or stale values
 * first, so that a field the reader forgets to set shows up. initTestCase must have built the
 * folder tree with its symbolic link and made it the working directory, because the expected
 * absolute paths start there.
 */
#include "protocol/jobreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Protocol;

namespace {

// The reader works in UTF-8 std::string; the tests compare in Qt's types.
struct Job
{
    bool deep = false;
    QStringList files;
};

// Order and duplicates carry over unchanged, which the row with the same path twice depends on.
// QString::fromStdString decodes UTF-8.
QStringList toQt(const std::vector<std::string> &paths)
{
    QStringList list;
    for (const std::string &path : paths)
        list << QString::fromStdString(path);
    return list;
}

std::vector<std::string> fromQt(const QStringList &paths)
{
    std::vector<std::string> list;
    for (const QString &path : paths)
        list.push_back(path.toStdString());
    return list;
}

// Runs the reader on job (as given in *job) and copies the result back.
bool parseSlimmingJob(const QByteArray &json, Job *job, QString *error)
{
    // The caller's values go in first, so that a test can tell a field the reader overwrote from
    // one it left alone.
    WorkerJob worker;
    worker.deep = job->deep;
    worker.files = fromQt(job->files);
    std::string reason;
    // The explicit length lets a NUL byte inside the JSON reach the reader instead of ending the
    // text. The Protocol:: prefix selects the reader rather than this wrapper of the same name.
    const bool ok = Protocol::parseSlimmingJob(std::string_view(json.constData(), size_t(json.size())),
                                               &worker, &reason);
    *error = QString::fromStdString(reason);
    // Copied back after a failure too, since rejectedJobs checks that a refused job leaves these
    // fields as they were.
    job->deep = worker.deep;
    job->files = toQt(worker.files);
    return ok;
}

// Same round trip as parseSlimmingJob above, but the JSON comes from the file at path, whose name
// is handed over as UTF-8.
bool readSlimmingJob(const QString &path, Job *job, QString *error)
{
    WorkerJob worker;
    worker.deep = job->deep;
    worker.files = fromQt(job->files);
    std::string reason;
    const bool ok = Protocol::readSlimmingJob(path.toStdString(), &worker, &reason);
    *error = QString::fromStdString(reason);
    job->deep = worker.deep;
    job->files = toQt(worker.files);
    return ok;
}

// A symbolic link to a folder. QFile::link makes a shortcut (.lnk) on Windows, which the file
// system does not follow; a real link needs CreateSymbolicLinkW (without administrator rights
// only in developer mode).
bool linkFolder(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    // The new link comes first and its target second, the reverse of QFile::link. Windows keeps
    // file and folder links apart, hence the directory flag. The converted strings are temporaries
    // that live until the call has returned, so the pointers from utf16() stay valid for it.
    return CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                               reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
    return QFile::link(target, link);
#endif
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name without that ending, which then runs once per row.
class TestJobReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void deepTruthValue_data();
    void deepTruthValue();
    void scanOption_data();
    void scanOption();
    void keepDatesOption_data();
    void keepDatesOption();
    void filesDefaultAndUnknownKeys_data();
    void filesDefaultAndUnknownKeys();
    void rejectedJobs_data();
    void rejectedJobs();
    void unreadableJobFile_data();
    void unreadableJobFile();
    void pathsResolved_data();
    void pathsResolved();
    void readsJobFileAsUtf8();

private:
    QString writeFile(const QString &name, const QByteArray &contents);

    // Deletes the folder when the test object is destroyed, which comes after cleanupTestCase has
    // moved the working directory out of it.
    QTemporaryDir m_folder;
    QString m_root; // canonical path of m_folder, the working directory of the tests
    QString m_savedWorkingDirectory;
    // Set by initTestCase. False means the link looks like a plain folder, so pathsResolved skips
    // its link rows and readsJobFileAsUtf8 expects the link's name to stay in the path.
    bool m_linksVisible = true;
};

// Returns the full path, or an empty string if the file can't be opened or takes fewer bytes than
// given, so callers check for empty. Folders in name must exist already. An existing file is
// replaced, which lets each row of rejectedJobs reuse one name.
QString TestJobReader::writeFile(const QString &name, const QByteArray &contents)
{
    const QString path = QDir(m_root).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return QString();
    return path;
}

// If a check fails here, Qt Test runs none of the test functions, so they can take the tree and
// the working directory for granted.
void TestJobReader::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // The temporary folder may itself lie behind a link. The reader returns resolved paths, so the
    // prefix they are compared with has to be resolved as well.
    m_root = QFileInfo(m_folder.path()).canonicalFilePath();
    m_savedWorkingDirectory = QDir::currentPath();
    // Relative paths in the jobs are expected to resolve against this directory.
    QVERIFY(QDir::setCurrent(m_root));

    // real/sub/a.psd, and link -> real/sub
    QDir root(m_root);
    QVERIFY(root.mkpath(QStringLiteral("real/sub")));
    QVERIFY(!writeFile(QStringLiteral("real/sub/a.psd"), "8BPS").isEmpty());
    QVERIFY(linkFolder(root.filePath(QStringLiteral("real/sub")), root.filePath(QStringLiteral("link"))));
    // Wine makes the link on the Linux side and shows it to programs as a plain folder.
    m_linksVisible = QFileInfo(root.filePath(QStringLiteral("link"))).isSymLink();
}

void TestJobReader::cleanupTestCase()
{
    // The process has to leave the folder before m_folder deletes it; Windows doesn't remove a
    // directory that is some process's current one.
    QDir::setCurrent(m_savedWorkingDirectory);
}

// Zero, null and empty values count as false, everything else as true. The content of a text or a
// container plays no part: "0", "false" and [false] are all true because they aren't empty.
void TestJobReader::deepTruthValue_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("deep");

    QTest::newRow("missing") << QByteArray("{}") << false;
    QTest::newRow("false") << QByteArray("{\"deep\":false}") << false;
    QTest::newRow("null") << QByteArray("{\"deep\":null}") << false;
    QTest::newRow("0") << QByteArray("{\"deep\":0}") << false;
    QTest::newRow("0.0") << QByteArray("{\"deep\":0.0}") << false;
    QTest::newRow("-0") << QByteArray("{\"deep\":-0}") << false;
    QTest::newRow("empty string") << QByteArray("{\"deep\":\"\"}") << false;
    QTest::newRow("empty array") << QByteArray("{\"deep\":[]}") << false;
    QTest::newRow("empty object") << QByteArray("{\"deep\":{}}") << false;

    QTest::newRow("true") << QByteArray("{\"deep\":true}") << true;
    QTest::newRow("1") << QByteArray("{\"deep\":1}") << true;
    QTest::newRow("-1") << QByteArray("{\"deep\":-1}") << true;
    // Guards against cutting the number down to an integer, which would turn 0.5 into 0 and so
    // into false.
    QTest::newRow("0.5") << QByteArray("{\"deep\":0.5}") << true;
    QTest::newRow("string \"0\"") << QByteArray("{\"deep\":\"0\"}") << true;
    QTest::newRow("string \"false\"") << QByteArray("{\"deep\":\"false\"}") << true;
    QTest::newRow("array [false]") << QByteArray("{\"deep\":[false]}") << true;
    QTest::newRow("object {\"a\":0}") << QByteArray("{\"deep\":{\"a\":0}}") << true;
}

void TestJobReader::deepTruthValue()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, deep);

    Job job;
    // Starting from the opposite value proves that the reader assigns the field. In the "missing"
    // row deep starts as true and must come back false though the key is absent.
    job.deep = !deep;
    QString error;
    QVERIFY2(parseSlimmingJob(json, &job, &error), qPrintable(error));
    QCOMPARE(job.deep, deep);
}

void TestJobReader::scanOption_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<bool>("deep");

    // Without the key, scan has to end as false, although the test presets it to true.
    QTest::newRow("a slimming job") << QByteArray("{\"deep\":true,\"files\":[]}") << false << true;
    QTest::newRow("a scan job") << QByteArray("{\"files\":[],\"scan\":true}") << true << false;
    QTest::newRow("deep scan") << QByteArray("{\"deep\":1,\"scan\":true}") << true << true;
    QTest::newRow("by truth value, like deep") << QByteArray("{\"scan\":0}") << false << false;
    QTest::newRow("a non-empty text is true") << QByteArray("{\"scan\":\"no\"}") << true << false;
}

void TestJobReader::scanOption()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, scan);
    QFETCH(bool, deep);

    // Uses WorkerJob directly because the Job wrapper carries only deep and files.
    WorkerJob job;
    job.scan = !scan;
    std::string reason;
    QVERIFY2(Protocol::parseSlimmingJob(std::string_view(json.constData(), size_t(json.size())), &job, &reason),
             reason.c_str());
    QCOMPARE(job.scan, scan);
    QCOMPARE(job.deep, deep);
}

void TestJobReader::keepDatesOption_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("keepDates");
    QTest::addColumn<bool>("deep");

    QTest::newRow("a job without the key renews the times") << QByteArray("{\"deep\":true,\"files\":[]}") << false
                                                             << true;
    QTest::newRow("as the window writes it")
        << QByteArray("{\"deep\":false,\"files\":[\"/a.psd\"],\"keepDates\":true}") << true << false;
    QTest::newRow("with deep") << QByteArray("{\"deep\":true,\"keepDates\":true}") << true << true;
    QTest::newRow("false") << QByteArray("{\"keepDates\":false}") << false << false;
    QTest::newRow("by truth value, like deep") << QByteArray("{\"keepDates\":0}") << false << false;
    QTest::newRow("null is false") << QByteArray("{\"keepDates\":null}") << false << false;
    QTest::newRow("a number is true") << QByteArray("{\"keepDates\":2}") << true << false;
    // A key in another case is treated like an unknown one: it causes no error and leaves
    // keepDates false.
    QTest::newRow("the key's case counts") << QByteArray("{\"keepdates\":true}") << false << false;
}

void TestJobReader::keepDatesOption()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, keepDates);
    QFETCH(bool, deep);

    WorkerJob job;
    job.keepDates = !keepDates;
    std::string reason;
    QVERIFY2(Protocol::parseSlimmingJob(std::string_view(json.constData(), size_t(json.size())), &job, &reason),
             reason.c_str());
    QCOMPARE(job.keepDates, keepDates);
    QCOMPARE(job.deep, deep);
    // No row has a scan key, so keeping the dates must not turn a job into a scan.
    QVERIFY(!job.scan);
}

// Expected files are written relative to the working directory; the test puts m_root in front of
// them.
void TestJobReader::filesDefaultAndUnknownKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("files");

    // A missing or null list means no files. Other values that aren't arrays are errors, as the
    // rows of rejectedJobs show.
    QTest::newRow("files missing") << QByteArray("{\"deep\":true}") << QStringList();
    QTest::newRow("files null") << QByteArray("{\"files\":null}") << QStringList();
    QTest::newRow("files empty, unknown keys")
        << QByteArray("{\"files\":[],\"output\":\"x\",\"sizingMode\":1}") << QStringList();
    // An escaped backslash before "ud800" is a backslash and text, never a surrogate; in a path a
    // backslash separates folders on Windows.
#ifdef Q_OS_WIN
    const QString backslashName = QStringLiteral("x/ud800");
#else
    const QString backslashName = QStringLiteral("x\\ud800");
#endif
    // Four entries: a high surrogate without its partner and a low one alone each become U+FFFD
    // (ef bf bd); the escaped backslash stays a backslash followed by text; the pair d83d de00
    // joins into U+1F600 (f0 9f 98 80).
    QTest::newRow("lone surrogate escapes read as U+FFFD")
        << QByteArray("{\"files\":[\"a\\ud800.psd\",\"\\udc00\",\"x\\\\ud800\",\"\\ud83d\\ude00\"]}")
        << QStringList{QString::fromUtf8("a\xef\xbf\xbd.psd"), QString::fromUtf8("\xef\xbf\xbd"),
                       backslashName, QString::fromUtf8("\xf0\x9f\x98\x80")};
    // The object is one level and the arrays add 1023, which makes 1024, the deepest nesting
    // accepted. One more array is refused in rejectedJobs.
    QTest::newRow("nested 1023 levels deep")
        << "{\"deep\":" + QByteArray(1023, '[') + QByteArray(1023, ']') + "}" << QStringList();
    QTest::newRow("same path twice kept twice")
        << QByteArray("{\"files\":[\"real/sub/a.psd\",\"real/sub/a.psd\"],\"extra\":[1]}")
        << QStringList{"real/sub/a.psd", "real/sub/a.psd"};
}

void TestJobReader::filesDefaultAndUnknownKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, files);

    Job job;
    // The stale entry must disappear: the reader replaces the list rather than appending to it,
    // even when the job names no files.
    job.files = QStringList{QStringLiteral("stale")};
    QString error;
    QVERIFY2(parseSlimmingJob(json, &job, &error), qPrintable(error));
    for (QString &file : files)
        file = m_root + QLatin1Char('/') + file;
    QCOMPARE(job.files, files);
}

void TestJobReader::rejectedJobs_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("empty text") << QByteArray("");
    QTest::newRow("broken JSON") << QByteArray("{\"files\":[");
    QTest::newRow("text after the object") << QByteArray("{} {}");
    QTest::newRow("array") << QByteArray("[\"a.psd\"]");
    // The byte ff can't occur in valid UTF-8, so the text is refused as a whole instead of being
    // repaired like a lone surrogate escape.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"files\":[\"\xff.psd\"]}");
    // One entry of the wrong type refuses the whole job, including the good path before it.
    QTest::newRow("number entry") << QByteArray("{\"files\":[\"a.psd\",1]}");
    QTest::newRow("null entry") << QByteArray("{\"files\":[null]}");
    QTest::newRow("array entry") << QByteArray("{\"files\":[[\"a.psd\"]]}");
    QTest::newRow("files a string") << QByteArray("{\"files\":\"a.psd\"}");
    QTest::newRow("files an object") << QByteArray("{\"files\":{\"a\":\"a.psd\"}}");
    // The length of 16 covers the 13 bytes of the object, the NUL, the brace and the literal's own
    // terminator. Without it QByteArray would stop at the first NUL and hold a valid job.
    QTest::newRow("NUL byte after the object") << QByteArray("{\"deep\":true}\0{", 16);
    // The object plus 1024 arrays makes 1025 levels, one above the limit.
    QTest::newRow("nested deeper than 1024 levels")
        << "{\"deep\":" + QByteArray(1024, '[') + QByteArray(1024, ']') + "}";
}

void TestJobReader::rejectedJobs()
{
    QFETCH(QByteArray, json);

    Job job;
    // Values that differ from an empty job, so that a partial write before the refusal would be
    // seen below.
    job.deep = true;
    job.files = QStringList{QStringLiteral("untouched")};
    QString error;
    QVERIFY(!parseSlimmingJob(json, &job, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(job.files, QStringList{QStringLiteral("untouched")});
    QVERIFY(job.deep);

    // The same through a file.
    const QString path = writeFile(QStringLiteral("rejected.json"), json);
    QVERIFY(!path.isEmpty());
    // Cleared so that the text checked below can only come from the second call.
    error.clear();
    QVERIFY(!readSlimmingJob(path, &job, &error));
    QVERIFY(!error.isEmpty());
}

void TestJobReader::unreadableJobFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << "no-such-job.json";
    // This folder was made by initTestCase; it exists, but can't be read as a file.
    QTest::newRow("folder") << "real";
}

void TestJobReader::unreadableJobFile()
{
    QFETCH(QString, path);
    Job job;
    QString error;
    QVERIFY(!readSlimmingJob(QDir(m_root).filePath(path), &job, &error));
    QVERIFY(!error.isEmpty());
}

// An "@" in path stands for m_root, which isn't known until the tests run.
void TestJobReader::pathsResolved_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // relative to the working directory

    QTest::newRow("relative") << "real/sub/a.psd" << "real/sub/a.psd";
    // The single dots vanish, "sub/.." cancels out and the double slash counts as one, leaving
    // real/sub/a.psd.
    QTest::newRow("dot and dot-dot") << "./real/./sub/../sub//a.psd" << "real/sub/a.psd";
    QTest::newRow("through a link") << "link/a.psd" << "real/sub/a.psd";
    QTest::newRow("the link itself") << "link" << "real/sub";
    // The link is followed before ".." applies: link becomes real/sub, ".." leads to real, and the
    // result is real/b.psd. Cleaning the text first would give b.psd in the working directory.
    QTest::newRow("dot-dot after a link leaves the link target") << "link/../b.psd" << "real/b.psd";
    QTest::newRow("missing file in a link") << "link/new.psd" << "real/sub/new.psd";
    QTest::newRow("missing folders cleaned") << "missing/x/./y/../z.psd" << "missing/x/z.psd";
    // "missing/.." cancels as text because there is nothing to follow, yet the link after it must
    // still be resolved.
    QTest::newRow("back out of a missing folder into a link") << "missing/../link/a.psd" << "real/sub/a.psd";
    QTest::newRow("absolute through a link") << "@/link/a.psd" << "real/sub/a.psd";
    QTest::newRow("absolute with dot-dot") << "@/real/sub/../../real/sub/a.psd" << "real/sub/a.psd";
    // Qt's file classes take a leading colon for a resource path, so this row makes sure the name
    // is treated as an ordinary file.
    QTest::newRow("a leading colon is an ordinary relative name") << ":x.psd" << ":x.psd";
    // A path that exists resolves as a whole; these do not, and are walked.
    QTest::newRow("a document taken for a folder") << "real/sub/a.psd/x.psd" << "real/sub/a.psd/x.psd";
    QTest::newRow("missing file in a link, absolute") << "@/link/new.psd" << "real/sub/new.psd";
    QTest::newRow("missing folder under a link") << "link/new/../a.psd" << "real/sub/a.psd";
}

void TestJobReader::pathsResolved()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Tested before "@" is replaced, so that the text of m_root can't count as a mention of the
    // link.
    if (path.contains(QLatin1String("link")) && !m_linksVisible)
        QSKIP("symbolic links show as plain folders on this system (Wine)");
    path.replace(QLatin1Char('@'), m_root);

    QJsonObject object;
    // Building the JSON with Qt takes care of any escaping that the characters of the path need.
    object.insert(QStringLiteral("files"), QJsonArray{path});
    Job job;
    QString error;
    QVERIFY2(parseSlimmingJob(QJsonDocument(object).toJson(), &job, &error), qPrintable(error));
    QCOMPARE(job.files, QStringList{m_root + QLatin1Char('/') + expected});
}

void TestJobReader::readsJobFileAsUtf8()
{
    const QString name = QString::fromUtf8("real/sub/图层 文件.psd");
    QVERIFY(!writeFile(name, "8BPS").isEmpty());
    const QString path = writeFile(QStringLiteral("job.json"),
                                   "{\"deep\":1,\"files\":[\"real/sub/\xe5\x9b\xbe\xe5\xb1\x82 \xe6\x96\x87\xe4\xbb\xb6.psd\","
                                   "\"link/\\u56fe\\u5c42 \\u6587\\u4ef6.psd\"]}");
    QVERIFY(!path.isEmpty());

    Job job;
    QString error;
    QVERIFY2(readSlimmingJob(path, &job, &error), qPrintable(error));
    QVERIFY(job.deep);
    const QString expected = m_root + QLatin1Char('/') + name;
    // With a visible link both entries end as the same path, and both are kept.
    const QString throughLink = m_linksVisible ? expected
                                               : m_root + QString::fromUtf8("/link/图层 文件.psd");
    QCOMPARE(job.files, (QStringList{expected, throughLink}));
}

// Runs the tests without creating an application object. The moc file is included below because
// the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_APPLESS_MAIN(TestJobReader)
#include "tst_jobreader.moc"
