// The image-resize launcher on the image-resize page, against a stand-in program placed where the
// page looks for it ("tools/integrated/" next to this test) that records its command line.

#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "RunTestSupport.h"
#include "ToolDropTree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class ImageResizeLaunchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void commandLine_data();
    void commandLine();
    void launchFailure();

private:
    TestSupport::Sandbox sandbox;
    QString toolsFolder;
    QString programPath;
    QString recordPath;
    std::unique_ptr<QTemporaryDir> files;
};

void ImageResizeLaunchTest::initTestCase()
{
    QVERIFY(sandbox.enter(false));
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    toolsFolder = TestSupport::integratedToolsFolder();
    programPath = QDir(toolsFolder).filePath(QStringLiteral("Dunmere.exe"));
}

void ImageResizeLaunchTest::init()
{
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    // Installed anew each time because launchFailure() deletes the program; without this the tests
    // would depend on their order.
    QVERIFY(RunTest::installProgram(QStringLiteral(FAKE_IMAGE_RESIZE), programPath));
    // A new folder per row means that no record of an earlier row can end the wait in
    // commandLine() too soon.
    files = std::make_unique<QTemporaryDir>();
    QVERIFY(files->isValid());
    recordPath = files->filePath(QStringLiteral("resize-record.json"));
    qputenv("FOLIVRA_FAKE_RESIZE_RECORD", QFile::encodeName(recordPath));
}

void ImageResizeLaunchTest::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder together with the pictures and the record.
    files.reset();
}

void ImageResizeLaunchTest::cleanupTestCase()
{
    // The step up to ".." removes the parent of toolsFolder with all it holds, so nothing worth
    // keeping may be placed there.
    QDir(QDir(toolsFolder).filePath(QStringLiteral(".."))).removeRecursively();
}

void ImageResizeLaunchTest::commandLine_data()
{
    // The two rules are combo box indexes. The rows use each index once: sizes 0, 1, 2 expect
    // multiple4, even, power2, and fills 0, 1, 2 expect transparent, white, black.
    QTest::addColumn<int>("sizeRule");
    QTest::addColumn<int>("fillRule");
    QTest::addColumn<bool>("centered");
    QTest::addColumn<bool>("png");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<QStringList>("options"); // the arguments before --start

    const QStringList defaults{QStringLiteral("--rule"), QStringLiteral("multiple4"),
                               QStringLiteral("--fill"), QStringLiteral("transparent"),
                               QStringLiteral("--centered"), QStringLiteral("--recursive")};
    QTest::newRow("defaults, two files") << 0 << 0 << true << false << true << QString() << 2 << defaults;
    // Centring off has an option of its own, while recursion off just leaves --recursive out. The
    // blanks around the folder are cut, but the one inside stays within a single argument.
    QTest::newRow("every option changed")
        << 2 << 1 << false << true << false << QStringLiteral("  /out folder  ") << 1
        << QStringList{QStringLiteral("--rule"), QStringLiteral("power2"), QStringLiteral("--fill"),
                       QStringLiteral("white"), QStringLiteral("--no-centered"), QStringLiteral("--png"),
                       QStringLiteral("--output-dir"), QStringLiteral("/out folder")};
    // Blanks alone count as no folder, so --output-dir must not appear.
    QTest::newRow("even, black, output of spaces only")
        << 1 << 2 << true << false << true << QStringLiteral("   ") << 1
        << QStringList{QStringLiteral("--rule"), QStringLiteral("even"), QStringLiteral("--fill"),
                       QStringLiteral("black"), QStringLiteral("--centered"),
                       QStringLiteral("--recursive")};
    // The launcher checks nothing: an empty list starts the program without --start.
    QTest::newRow("empty list") << 0 << 0 << true << false << true << QString() << 0 << defaults;
}

void ImageResizeLaunchTest::commandLine()
{
    QFETCH(int, sizeRule);
    QFETCH(int, fillRule);
    QFETCH(bool, centered);
    QFETCH(bool, png);
    QFETCH(bool, recursive);
    QFETCH(QString, output);
    QFETCH(int, fileCount);
    QFETCH(QStringList, options);

    IntegratedToolPage page(IntegratedTools::ImageResize, nullptr, true);
    QStringList paths;
    for (int i = 0; i < fileCount; ++i)
        paths << RunTest::makeFile(files->path(), QStringLiteral("picture %1.png").arg(i), 16);
    page.addPaths(paths, false);
    // The order of this list is also the order expected on the command line.
    QCOMPARE(page.selectedPaths, paths);
    page.findChild<QComboBox *>(QStringLiteral("imageSizeRule"))->setCurrentIndex(sizeRule);
    page.findChild<QComboBox *>(QStringLiteral("imageFillRule"))->setCurrentIndex(fillRule);
    page.findChild<QCheckBox *>(QStringLiteral("imageCentered"))->setChecked(centered);
    page.findChild<QCheckBox *>(QStringLiteral("imageOutputPng"))->setChecked(png);
    page.findChild<QCheckBox *>(QStringLiteral("imageRecursive"))->setChecked(recursive);
    page.findChild<QLineEdit *>(QStringLiteral("imageOutputDirectory"))->setText(output);

    page.startButton->click();

    // The page does not follow the program: it is idle again at once.
    QCOMPARE(page.statusLabel->text(), QStringLiteral("已启动"));
    QCOMPARE(page.progressBar->maximum(), 100);
    QCOMPARE(page.progressBar->value(), 100);
    // One status per row; for the empty list both sides are empty lists.
    QCOMPARE(RunTest::rowStatuses(page), QStringList(fileCount, QStringLiteral("已传递")));
    QCOMPARE(RunTest::logLines(page).constLast(),
             QStringLiteral("启动 Corvane，传递 %1 个文件。").arg(fileCount));
    QVERIFY(page.startButton->isEnabled());
    QVERIFY(!page.tickTimer->isActive());

    // The program writes its record at its own pace after click() has returned, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath), 20000);
    QFile record(recordPath);
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonObject recorded = QJsonDocument::fromJson(record.readAll()).object();
    QStringList expected = options;
    // For two files the defaults row ends as its six options, --start and the two paths, nine
    // arguments in all.
    if (!paths.isEmpty())
        expected << QStringLiteral("--start") << paths;
    QCOMPARE(recorded.value(QStringLiteral("args")).toVariant().toStringList(), expected);
    // The program must run in its own folder, not in that of the test.
    QCOMPARE(recorded.value(QStringLiteral("cwd")).toString(), QFileInfo(programPath).absolutePath());
}

void ImageResizeLaunchTest::launchFailure()
{
    // Undoes what init() has just installed, so that the start has nothing to run.
    QFile::remove(programPath);
    IntegratedToolPage page(IntegratedTools::ImageResize, nullptr, true);
    page.addPaths({RunTest::makeFile(files->path(), QStringLiteral("a.png"), 16)}, false);
    // Needed before the click: a modal box would keep click() from returning until somebody
    // answers it.
    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QStringLiteral("无法启动工具"));
    QCOMPARE(answerer.seen.first().text, QStringLiteral("无法启动Corvane进程。"));
    QCOMPARE(answerer.seen.first().icon, QMessageBox::Warning);
    QCOMPARE(page.statusLabel->text(), QStringLiteral("启动失败"));
    QCOMPARE(page.progressBar->maximum(), 100);
    // An empty bar tells a failed start from a successful one, which leaves it at 100.
    QCOMPARE(page.progressBar->value(), 0);
    QCOMPARE(RunTest::logLines(page).constLast(), QStringLiteral("失败：无法启动Corvane进程。"));
    // The row goes back to waiting or never leaves it, and with the button enabled the same list
    // can be started again.
    QCOMPARE(RunTest::rowStatuses(page), QStringList{QStringLiteral("等待处理")});
    QVERIFY(page.startButton->isEnabled());
}

QTEST_MAIN(ImageResizeLaunchTest)
#include "tst_imageresizelaunch.moc"
