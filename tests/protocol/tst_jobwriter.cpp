/*
 * Checks the exact JSON bytes of slimming and layer export jobs, and the files that carry them in
 * the system's temporary folder. Tests that write files point the environment variable for that
 * folder at a QTemporaryDir of their own; init saves the variable beforehand and cleanup puts it
 * back, even after a failed check. File contents are compared with the output of the JSON
 * functions, which other tests here pin down byte by byte. When writing fails, the tests expect an
 * empty path, an error text and no file left over.
 */
#include "protocol/jobwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace Protocol;

namespace {

// The environment variable that names the system's temporary folder: Windows reads TMP first.
#ifdef Q_OS_WIN
const char TemporaryFolderVariable[] = "TMP";
#else
const char TemporaryFolderVariable[] = "TMPDIR";
#endif

// Changes the variable for the whole process, so it has to be called before the job file is
// written.
void setTemporaryFolder(const QString &path)
{
    qputenv(TemporaryFolderVariable, QFile::encodeName(QDir::toNativeSeparators(path)));
}

} // namespace

class TestJobWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void slimmingJobJson_data();
    void slimmingJobJson();
    void layerExportJobJson_data();
    void layerExportJobJson();
    void writesNewFileInTemporaryFolder_data();
    void writesNewFileInTemporaryFolder();
    void unusableTemporaryFolder_data();
    void unusableTemporaryFolder();
    void failedWriteLeavesNoFile();

private:
    QByteArray m_savedTmpDir;
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for an empty one.
    bool m_hadTmpDir = false;
};

void TestJobWriter::init()
{
    m_hadTmpDir = qEnvironmentVariableIsSet(TemporaryFolderVariable);
    m_savedTmpDir = qgetenv(TemporaryFolderVariable);
}

void TestJobWriter::cleanup()
{
    // A variable that wasn't set before is removed again rather than set to an empty value.
    if (m_hadTmpDir)
        qputenv(TemporaryFolderVariable, m_savedTmpDir);
    else
        qunsetenv(TemporaryFolderVariable);
}

// The expected text is compact, with keys in sorted order: deep, files, keepDates, scan. The keys
// deep and files appear in every row, even when false or empty.
void TestJobWriter::slimmingJobJson_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<bool>("keepDates");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << false << false << false << QStringList() << QByteArray("{\"deep\":false,\"files\":[]}");
    // The scan key comes only with a scan job, after "files" in key order.
    QTest::newRow("scan") << true << true << false << QStringList{"/a.psd"}
                          << QByteArray("{\"deep\":true,\"files\":[\"/a.psd\"],\"scan\":true}");
    // So does the key that keeps modification times, with a job that keeps them.
    QTest::newRow("keeping modification times") << false << false << true << QStringList{"/a.psd"}
                                                  << QByteArray("{\"deep\":false,\"files\":[\"/a.psd\"],\"keepDates\":true}");
    QTest::newRow("deep, keeping modification times") << true << false << true << QStringList()
                                                        << QByteArray("{\"deep\":true,\"files\":[],\"keepDates\":true}");
    // Non-ASCII characters stay as raw UTF-8, such as e5 bc a0 for the first one, while each quote
    // inside a path gets a backslash. Forward slashes aren't escaped.
    QTest::newRow("non-ASCII unescaped, quotes escaped")
        << true << false << false
        << QStringList{QString::fromUtf8("C:/Users/张三/海报 \"终稿\".psd"), QStringLiteral("D:/a b/c.psb")}
        << QByteArray("{\"deep\":true,\"files\":[\"C:/Users/\xe5\xbc\xa0\xe4\xb8\x89/\xe6\xb5\xb7\xe6\x8a\xa5 "
                      "\\\"\xe7\xbb\x88\xe7\xa8\xbf\\\".psd\",\"D:/a b/c.psb\"]}");
}

void TestJobWriter::slimmingJobJson()
{
    QFETCH(bool, deep);
    QFETCH(bool, scan);
    QFETCH(bool, keepDates);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, expected);

    SlimmingJob job;
    job.deep = deep;
    job.scan = scan;
    job.keepDates = keepDates;
    job.files = files;
    // Compares bytes, not parsed values, so a change in spacing or key order fails as well.
    QCOMPARE(Protocol::slimmingJobJson(job), expected);
}

void TestJobWriter::layerExportJobJson_data()
{
    // The column holds a whole job, so LayerExportJob has to be a type that Qt's meta-type system
    // can store.
    QTest::addColumn<LayerExportJob>("job");
    QTest::addColumn<QByteArray>("expected");

    // All four keys are written even for an untouched job, unlike the optional keys of a slimming
    // job.
    QTest::newRow("defaults of missing controls")
        << LayerExportJob()
        << QByteArray("{\"files\":[],\"output\":\"\",\"sizingMode\":\"multiple4\",\"trimTransparency\":true}");

    // Every field differs from its default in the row above, so a field that isn't passed on would
    // show.
    LayerExportJob job;
    job.files = QStringList{QStringLiteral("C:/a.psd"), QString::fromUtf8("C:/图层.psd")};
    job.output = QString::fromUtf8("E:/导出");
    job.sizingMode = QStringLiteral("power2");
    job.trimTransparency = false;
    QTest::newRow("all set")
        << job
        << QByteArray("{\"files\":[\"C:/a.psd\",\"C:/\xe5\x9b\xbe\xe5\xb1\x82.psd\"],"
                      "\"output\":\"E:/\xe5\xaf\xbc\xe5\x87\xba\",\"sizingMode\":\"power2\",\"trimTransparency\":false}");
}

void TestJobWriter::layerExportJobJson()
{
    QFETCH(LayerExportJob, job);
    QFETCH(QByteArray, expected);
    QCOMPARE(Protocol::layerExportJobJson(job), expected);
}

void TestJobWriter::writesNewFileInTemporaryFolder_data()
{
    QTest::addColumn<bool>("layerExport");
    QTest::addColumn<QString>("namePattern");

    // The name is a fixed prefix, six letters or digits that vary, and the .json ending. The
    // anchors rule out anything before or after.
    QTest::newRow("slimming") << false << "^Folivra-zuv-evir-[A-Za-z0-9]{6}\\.json$";
    QTest::newRow("layer export") << true << "^Folivra-layer-export-[A-Za-z0-9]{6}\\.json$";
}

void TestJobWriter::writesNewFileInTemporaryFolder()
{
    QFETCH(bool, layerExport);
    QFETCH(QString, namePattern);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Has to come before the write calls. The folder and the job files in it are deleted when the
    // variable goes out of scope.
    setTemporaryFolder(folder.path());

    SlimmingJob slimming;
    slimming.files = QStringList{QString::fromUtf8("C:/文件.psd")};
    LayerExportJob exporting;
    exporting.files = slimming.files;
    // Taken from the function that matches the kind of job, so this test covers only the file
    // handling and not the JSON itself.
    const QByteArray expected = layerExport ? Protocol::layerExportJobJson(exporting)
                                            : Protocol::slimmingJobJson(slimming);

    QStringList paths;
    // Two calls with the same job show that the second neither reuses nor overwrites the first
    // file.
    for (int i = 0; i < 2; ++i) {
        QString error;
        const QString path = layerExport ? writeLayerExportJobFile(exporting, &error)
                                         : writeSlimmingJobFile(slimming, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        paths.append(path);
    }
    // Each call makes a file of its own; neither is removed when the call returns.
    QVERIFY(paths.at(0) != paths.at(1));
    for (const QString &path : paths) {
        const QFileInfo info(path);
        QVERIFY(info.isAbsolute());
        QCOMPARE(info.absolutePath(), QDir(folder.path()).absolutePath());
        QVERIFY2(QRegularExpression(namePattern).match(info.fileName()).hasMatch(), qPrintable(info.fileName()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
    }
    // Exactly the two job files: no helper file may stay beside them.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

void TestJobWriter::unusableTemporaryFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("temporary folder is a regular file") << "plain-file";
    // Neither level of this path exists, and the listing at the end shows that the writer doesn't
    // create them.
    QTest::newRow("temporary folder does not exist") << "missing/folder";
}

void TestJobWriter::unusableTemporaryFolder()
{
    QFETCH(QString, name);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Made in both rows, so that the final listing is the same whichever name is used.
    QFile plain(folder.filePath(QStringLiteral("plain-file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    setTemporaryFolder(folder.filePath(name));
    // Qt reports a missing temporary folder as an empty path; a file written
    // relative to it would land in the working directory, here the same folder.
    const QString savedWorkingDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));

    QString error;
    const QString path = writeSlimmingJobFile(SlimmingJob(), &error);
    // Restored before the checks, because a failing check returns from the function at once and
    // would leave the process in a folder about to be deleted.
    QDir::setCurrent(savedWorkingDirectory);
    QCOMPARE(path, QString());
    QVERIFY(!error.isEmpty());
    // Lists folders as well as files, so a "missing" folder created by the writer would be
    // noticed, not just a stray job file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"plain-file"});
}

void TestJobWriter::failedWriteLeavesNoFile()
{
#ifdef Q_OS_LINUX
    // A file size limit lets the file be created but not filled, as a full
    // disk would.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    setTemporaryFolder(folder.path());

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Eight bytes hold only the start of the JSON, {"deep": and nothing after it. Only the soft
    // limit is lowered, so it can be raised again without special rights.
    limited.rlim_cur = 8;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);

    SlimmingJob job;
    job.files = QStringList{QStringLiteral("/a/long/enough/path/to/pass/the/limit.psd")};
    QString error;
    const QString path = writeSlimmingJobFile(job, &error);

    // Undone before the checks, which may return early and whose own output could otherwise hit
    // the limit. The limit goes first, so that no write meets it with the default signal handling
    // back in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(path, QString());
    QVERIFY(!error.isEmpty());
    // The partly written file must have been removed by the writer itself, since the folder still
    // exists at this point.
    QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
#else
    QSKIP("needs a file size limit (Linux)");
#endif
}

// No application object is created, so the job writer has to work without one in these tests.
QTEST_APPLESS_MAIN(TestJobWriter)
#include "tst_jobwriter.moc"
