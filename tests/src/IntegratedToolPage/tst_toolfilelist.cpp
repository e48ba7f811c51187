// The page's file list on real folders: intake, the page-log and runtime-log reports, the
// summary line, removal, clearing, row status, the empty-list hint and drag and drop.

#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "Theme.h"
#include "ToolDropTree.h"

#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QTimer>
#include <QTreeView>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QTreeWidgetItem>
#include <QUrl>
#include <QtTest>

#include <algorithm>

using IntegratedTools::Tool;
// Makes the enum storable in a QVariant, which is how the data-driven summary test passes it
// through a column of type Tool. The macro must stand at global scope, so it comes before the
// unnamed namespace.
Q_DECLARE_METATYPE(IntegratedTools::Tool)

namespace {

// Messages of the toolkit's logging channel, captured while a Capture lives.
struct LoggedMessage
{
    QtMsgType type;
    QString category;
    QString function;
    QString text;
};

// A Qt message handler is a plain function with no user data, so it finds the living Capture
// through this pointer. It is null while no Capture lives.
QList<LoggedMessage> *capturedMessages = nullptr;

// Stores the message and does not pass it on to the previous handler, so captured messages stay
// out of the normal test output. The context's C strings are turned into QStrings at once, because
// the context belongs to the call in progress.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (capturedMessages) {
        capturedMessages->append({type, QString::fromLatin1(context.category),
                                  QString::fromLatin1(context.function), text});
    }
}

// Redirects Qt's messages for the length of a scope. Keep one alive at a time: there is a single
// target pointer, and the destructor sets it to null instead of going back to an outer capture.
class Capture
{
public:
    Capture()
    {
        // The target is set before the handler is installed, and the destructor undoes the two
        // steps in reverse, so the handler has a list for as long as it is in place.
        capturedMessages = &messages;
        previous = qInstallMessageHandler(captureMessage);
    }
    ~Capture()
    {
        qInstallMessageHandler(previous);
        capturedMessages = nullptr;
    }
    // Public so that a test can empty it between two steps and then count only the messages of the
    // second.
    QList<LoggedMessage> messages;

    // The page's path-list messages only, without the toolkit's own chatter.
    QList<LoggedMessage> pathList() const
    {
        // Builds a new list on each call, so a test that clears `messages` sees the change the
        // next time it asks.
        QList<LoggedMessage> found;
        for (const LoggedMessage &message : messages) {
            if (message.text.startsWith(QLatin1String("integrated tool path list")))
                found << message;
        }
        return found;
    }

private:
    QtMessageHandler previous;
};

// Reads the full paths kept under Qt::UserRole in column 0, from top to bottom. Comparing them
// with the page's own list therefore checks content and order together.
QStringList rowPaths(const IntegratedToolPage &page)
{
    QStringList paths;
    for (int i = 0; i < page.fileList->topLevelItemCount(); ++i)
        paths << page.fileList->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return paths;
}

QStringList logLines(const IntegratedToolPage &page)
{
    const QString text = page.logView->toPlainText();
    // Splitting an empty string gives a list with one empty string, which would count as one line.
    // An empty log must give no lines.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// "[HH:mm:ss] " followed by `rest`.
bool isTimedLine(const QString &line, const QString &rest)
{
    // The stamp takes 11 characters: a bracket, eight for the time, a bracket and a space. The
    // text from index 11 on must equal `rest` entirely, so extra words at the end fail as well.
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    return stamp.match(line).hasMatch() && line.mid(11) == rest;
}

// Sizes are shown with two decimals in steps of 1024, so 3000 bytes come out as 2.93 KiB. Building
// the expected text through the same locale function keeps the tests free of a fixed decimal sign.
QString sizeText(qint64 bytes)
{
    return sizeLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The fixed size keeps the pixel positions used by the hint test comparable from one picture to
// the next. grab() renders the widget even when it has not been shown.
QImage viewportImage(ToolDropTree *tree)
{
    tree->resize(500, 320);
    return tree->viewport()->grab().toImage();
}

// Delivers a drag-enter straight to the viewport, where an item view receives its drag events.
// sendEvent() returns after handling, so the mime data may live on the caller's stack.
void sendDrag(ToolDropTree *tree, QMimeData *mime, bool *accepted)
{
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    *accepted = enter.isAccepted();
}

// Sends only the drop itself and returns whether it was accepted. Tests that look at the drop look
// call sendDrag() first, as a real drag would enter before dropping.
bool sendDrop(ToolDropTree *tree, QMimeData *mime)
{
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    return drop.isAccepted();
}

} // namespace

// Qt Test runs the private slots in order of declaration, with init() before each test and each
// data row. The fixture folder is shared by all of them, so a test that needs files of its own
// writes them to a separate subfolder; adding files to mixed, tree, names or case would change the
// counts expected elsewhere.
class ToolFileListTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void intake_data();
    void intake();
    void rowsOfSeveralInputsKeepInputOrder();
    void rowCells();
    void addingAgainAddsNothing();
    void runtimeLogMessage();
    void summaryAfterConstruction_data();
    void summaryAfterConstruction();
    void summaryFollowsTheFilesOnDisk();
    void removeButtonLogsTheRemovedRows();
    void deleteKeyRemovesWithoutLogLine();
    void clearFileList();
    void longLogIsLaidOutWhereShown();
    void setFileStatus();
    void emptyListHint_data();
    void emptyListHint();
    void chooseFoldersDialog_data();
    void chooseFoldersDialog();
    void chooseFilesDialogCancelled();
    void dropOfLocalFolders();
    void dropOfWebLinksIsIgnored();
    void dragWithoutUrlsIsLeftToTheTree();

private:
    QTemporaryDir settingsFolder;
    // Both temporary folders live as long as the test object and are deleted with it.
    QTemporaryDir files;
    QString root() const { return files.path(); }
    // Only joins the two parts, without resolving "..", which lets the drop test hand over a path
    // that still has a redundant segment.
    QString path(const QString &relative) const { return QDir(root()).filePath(relative); }
};

// Runs once before the other tests. The settings are redirected first, before any page is
// constructed.
void ToolFileListTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    QVERIFY(files.isValid());
    PageTest::useSettingsFolder(settingsFolder);

    // Three PSD, one PSB in capitals, two JPEG and a hidden PSD.
    for (const char *name : {"mixed/a.psd", "mixed/b.psd", "mixed/c.psd", "mixed/D.PSB",
                             "mixed/e.jpg", "mixed/f.jpg", "mixed/.hidden.psd"})
        QVERIFY(!PageTest::writeFile(root(), QString::fromLatin1(name)).isEmpty());
    // Nested folders, a hidden folder and a link to a folder outside the tree.
    for (const char *name : {"tree/top.psd", "tree/sub/inner.psd", "tree/sub/deeper/deep.psb",
                             "tree/.secret/h.psd", "outside/linked.psd"})
        QVERIFY(!PageTest::writeFile(root(), QString::fromLatin1(name)).isEmpty());
    // The link leads to a folder holding a PSD. No expected row of the "tree" cases names
    // linked.psd, so a walk that followed the link would show up as an extra row.
    QVERIFY(TestSupport::linkFolderWherePossible(path("outside"), path("tree/link")));
    // Suffix rules.
    for (const char *name : {"names/noext", "names/name.psd.bak", "names/archive.tar.psd",
                             "names/upper.PsD", "names/.dot.psd"})
        QVERIFY(!PageTest::writeFile(root(), QString::fromLatin1(name)).isEmpty());
    // The same name in two letter cases (distinct files on a case-sensitive file system).
    QVERIFY(!PageTest::writeFile(root(), "case/Same.psd").isEmpty());
    QVERIFY(!PageTest::writeFile(root(), "case/same.PSD").isEmpty());
    // Holds on either kind of file system: where letter case is ignored, the second write reaches
    // the file already created as Same.psd, and this lookup finds that one.
    QVERIFY(QFileInfo::exists(path("case/same.PSD")));
}

void ToolFileListTest::init()
{
    // The expected texts are the Chinese ones, so the language is set again before each test.
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    // An invalid QVariant removes the dynamic property. Without this, the dark row of the hint
    // test would leave its theme to the tests that run after it.
    qApp->setProperty(themeDarkProperty, QVariant());
}

// Each row gives the inputs, whether folders are walked into, the names that must be listed and
// the number of files reported as ignored. Hidden, missing and repeated files belong to neither
// result, so the two need not add up to the files on disk.
void ToolFileListTest::intake_data()
{
    QTest::addColumn<QStringList>("inputs");   // relative to the fixture; "missing/..." do not exist
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected"); // file names of the rows, in any order
    QTest::addColumn<int>("rejected");

    // Of the seven files, four are listed and the two JPEG files are rejected. The hidden PSD is
    // passed over without being counted.
    QTest::newRow("folder with psd, PSB and jpg")
        << QStringList{"mixed"} << true << QStringList{"a.psd", "b.psd", "c.psd", "D.PSB"} << 2;
    // Neither the hidden folder nor the linked one is entered, and what they hold does not raise
    // the rejected count.
    QTest::newRow("folder walked into subfolders")
        << QStringList{"tree"} << true << QStringList{"top.psd", "inner.psd", "deep.psb"} << 0;
    // The same folder as above, now without descending: only the file directly in it remains.
    QTest::newRow("folder without subfolders")
        << QStringList{"tree"} << false << QStringList{"top.psd"} << 0;
    // b.psd arrives twice, first by itself and then through its folder. It gets one row, and the
    // repeat is not counted as rejected; the 2 are the JPEG files.
    QTest::newRow("file given directly and inside its folder")
        << QStringList{"mixed/b.psd", "mixed"} << false
        << QStringList{"a.psd", "b.psd", "c.psd", "D.PSB"} << 2;
    // name.psd.bak ends in "bak" and noext has no suffix, so both are rejected. archive.tar.psd
    // and upper.PsD pass, since only the part after the last dot counts and its letter case does
    // not.
    QTest::newRow("suffix after the last dot, any letter case")
        << QStringList{"names/noext", "names/name.psd.bak", "names/archive.tar.psd",
                       "names/upper.PsD"}
        << false << QStringList{"archive.tar.psd", "upper.PsD"} << 2;
    // Hidden files are skipped only while a folder is searched. One that is named directly is
    // taken like any other.
    QTest::newRow("hidden file given directly")
        << QStringList{"names/.dot.psd"} << false << QStringList{".dot.psd"} << 0;
    QTest::newRow("missing paths are not counted")
        << QStringList{"missing/x.psd", "missing", "mixed/a.psd"} << true
        << QStringList{"a.psd"} << 0;
    // With both counters at 0, this row also takes the branch of the test that expects an empty
    // page log.
    QTest::newRow("only missing paths")
        << QStringList{"missing/x.psd"} << true << QStringList{} << 0;
    // Names are compared as the file system compares them: one file on Windows and macOS, two
    // on Linux.
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    QTest::newRow("same file in another letter case")
        << QStringList{"case/Same.psd", "case/same.PSD"} << false << QStringList{"Same.psd"}
        << 0;
#else
    // The folder is given after both of its files, so the row also shows that walking it adds
    // neither of them a second time.
    QTest::newRow("two files whose names differ in letter case")
        << QStringList{"case/Same.psd", "case/same.PSD", "case"} << true
        << QStringList{"Same.psd", "same.PSD"} << 0;
#endif
    QTest::newRow("nothing given") << QStringList{} << true << QStringList{} << 0;
}

// Feeds one data row to a new page, then compares the rows, the path list, the property and the
// log line with the same expectation.
void ToolFileListTest::intake()
{
    QFETCH(QStringList, inputs);
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);
    QFETCH(int, rejected);

    QStringList absoluteInputs;
    for (const QString &input : std::as_const(inputs))
        absoluteInputs << path(input);

    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(absoluteInputs, recursive);

    QStringList names;
    for (const QString &listed : rowPaths(page))
        names << fileNameOf(listed);
    // Both lists are sorted the same way, so the comparison does not depend on the order in which
    // a folder is read.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(names, expected);

    // The path list, the rows and the page property agree, in row order.
    QCOMPARE(page.selectedPaths, rowPaths(page));
    // The property has to be kept in step with the member, as other tests also check after
    // removing and clearing.
    QCOMPARE(page.property("selectedToolPaths").toStringList(), page.selectedPaths);
    for (const QString &listed : std::as_const(page.selectedPaths))
        QVERIFY2(QFileInfo(listed).isAbsolute() && QFileInfo(listed).isFile(), qPrintable(listed));

    const QStringList lines = logLines(page);
    // The page writes its line as soon as one of the two counters is above 0. A batch of rejected
    // files alone would therefore still be logged.
    if (expected.isEmpty() && rejected == 0) {
        QVERIFY(lines.isEmpty());
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(isTimedLine(lines.first(), QStringLiteral("已加入 %1 个文件，忽略 %2 个不适用文件。")
                                                .arg(expected.size())
                                                .arg(rejected)),
                 qPrintable(lines.first()));
    }
}

void ToolFileListTest::rowsOfSeveralInputsKeepInputOrder()
{
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    // The three files come from two folders and are not in alphabetical order, so sorting by name
    // or grouping by folder would change the result.
    page.addPaths({path("mixed/c.psd"), path("names/upper.PsD"), path("mixed/a.psd")}, false);
    QCOMPARE(page.selectedPaths,
             QStringList({path("mixed/c.psd"), path("names/upper.PsD"), path("mixed/a.psd")}));

    // Later calls append.
    page.addPaths({path("tree/top.psd")}, false);
    QCOMPARE(page.selectedPaths.size(), 4);
    QCOMPARE(page.selectedPaths.last(), path("tree/top.psd"));
}

void ToolFileListTest::rowCells()
{
    // The file gets exactly 3000 bytes, so the size column can be compared with a known value.
    const QString file = PageTest::writeFile(root(), QStringLiteral("cells/Poster.psb"), 3000);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    // A relative path with a redundant segment still gives the clean absolute path.
    const QString before = QDir::currentPath();
    // The working directory belongs to the whole process, so it is changed only around the one
    // call that resolves the relative path and put back before any check can end the test early.
    QVERIFY(QDir::setCurrent(root()));
    page.addPaths({QStringLiteral("cells/../cells/Poster.psb")}, false);
    QDir::setCurrent(before);

    QCOMPARE(page.fileList->topLevelItemCount(), 1);
    const QTreeWidgetItem *row = page.fileList->topLevelItem(0);
    QCOMPARE(row->text(0), QStringLiteral("Poster.psb"));
    // The stored path must equal the one the helper returned: absolute, with "cells/.." resolved
    // away.
    QCOMPARE(row->data(0, Qt::UserRole).toString(), file);
    QCOMPARE(row->text(1), QDir::toNativeSeparators(path("cells")));
    QCOMPARE(row->text(2), sizeText(3000));
    QCOMPARE(row->text(3), QStringLiteral("等待处理"));
}

void ToolFileListTest::addingAgainAddsNothing()
{
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    // Calls the list's drop callback directly, which takes the same way into the page as a real
    // drop without needing events.
    page.fileList->pathsDropped({path("mixed")});
    QCOMPARE(page.selectedPaths.size(), 4);
    QCOMPARE(logLines(page).size(), 1);

    // Listed files are skipped without a count; the JPEG files are counted again.
    Capture capture;
    page.fileList->pathsDropped({path("mixed")});
    QCOMPARE(page.selectedPaths.size(), 4);
    QCOMPARE(page.fileList->topLevelItemCount(), 4);
    QCOMPARE(logLines(page).size(), 2);
    QVERIFY(isTimedLine(logLines(page).last(),
                        QStringLiteral("已加入 0 个文件，忽略 2 个不适用文件。")));
    QCOMPARE(capture.pathList().size(), 1);
    // The space after each equals sign comes from streaming the parts through Qt's debug stream,
    // which puts spaces between them.
    QCOMPARE(capture.pathList().first().text,
             QStringLiteral("integrated tool path list zuv-evir added= 0 rejected= 2 total= 4"));
    // Only the beginning is compared, because the size and the supported types follow it.
    QVERIFY(page.countsLabel->text().startsWith(QStringLiteral("4 个文件  |  ")));

    // A folder of PSD files only, given again: both counters 0, so no page-log line.
    page.fileList->pathsDropped({path("tree")});
    // The first pass over tree adds three files, so it does write a line and brings the total from
    // 4 to 7. Only the second pass finds nothing new.
    QCOMPARE(logLines(page).size(), 3);
    // Drops the messages of the earlier calls so that the count below covers the next call alone.
    capture.messages.clear();
    page.fileList->pathsDropped({path("tree")});
    QCOMPARE(logLines(page).size(), 3);
    QCOMPARE(page.selectedPaths.size(), 7);
    QCOMPARE(capture.pathList().size(), 1);
    QCOMPARE(capture.pathList().first().text,
             QStringLiteral("integrated tool path list zuv-evir added= 0 rejected= 0 total= 7"));
}

// Pins down the runtime-log line in full: level, category, function and text. The function is
// compared as a complete signature, so renaming addPaths() or changing its parameters changes the
// expected string too.
void ToolFileListTest::runtimeLogMessage()
{
    const QString folder = path("dropped");
    for (const char *name : {"one.psd", "two.psd", "three.psd", "photo.jpg"})
        PageTest::writeFile(folder, QString::fromLatin1(name));

    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    Capture capture;
    page.addPaths({folder}, true);
    QCOMPARE(capture.pathList().size(), 1);
    const LoggedMessage message = capture.pathList().first();
    QCOMPARE(message.type, QtInfoMsg);
    QCOMPARE(message.category, QStringLiteral("default"));
    QCOMPARE(message.function,
             QStringLiteral("void IntegratedToolPage::addPaths(const QStringList&, bool)"));
    QCOMPARE(message.text,
             QStringLiteral("integrated tool path list zuv-evir added= 3 rejected= 1 total= 3"));

    // Written also when nothing was given.
    capture.messages.clear();
    // The empty call still reports the list's current total, 3, while both counters start again
    // from 0.
    page.addPaths({}, false);
    QCOMPARE(capture.pathList().size(), 1);
    QCOMPARE(capture.pathList().first().text,
             QStringLiteral("integrated tool path list zuv-evir added= 0 rejected= 0 total= 3"));
}

void ToolFileListTest::summaryAfterConstruction_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("supported");
    QTest::newRow("zuv-evir") << IntegratedTools::PsdSlim << "PSD / PSB";
    QTest::newRow("layer-export") << IntegratedTools::LayerExport << "PSD / PSB";
    QTest::newRow("image-resize") << IntegratedTools::ImageResize
                                  << "JPG / JPEG / PNG / BMP / GIF / TIF / TIFF";
}

void ToolFileListTest::summaryAfterConstruction()
{
    QFETCH(Tool, tool);
    QFETCH(QString, supported);
    const IntegratedToolPage page(tool, nullptr, true);
    QCOMPARE(page.countsLabel->text(),
             QStringLiteral("0 个文件  |  %1  |  支持：%2").arg(sizeText(0), supported));
    // The extra counter exists only on the layer-export page. For the other tools the lookup must
    // return null, which the next line checks in both directions.
    auto *selectedCount = page.findChild<QLabel *>(QStringLiteral("layerSelectedCount"));
    QCOMPARE(selectedCount != nullptr, tool == IntegratedTools::LayerExport);
    if (selectedCount)
        QCOMPARE(selectedCount->text(), QStringLiteral("已选 0 个 PSD / PSB"));
}

void ToolFileListTest::summaryFollowsTheFilesOnDisk()
{
    // The sizes are chosen so that the sum shows which files were counted: 1000 + 2048 = 3048 with
    // both, 2048 with the large one alone.
    const QString small = PageTest::writeFile(root(), QStringLiteral("sizes/small.psd"), 1000);
    const QString large = PageTest::writeFile(root(), QStringLiteral("sizes/large.psd"), 2048);
    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    auto *selectedCount = page.findChild<QLabel *>(QStringLiteral("layerSelectedCount"));
    page.addPaths({small, large}, false);
    QCOMPARE(page.countsLabel->text(),
             QStringLiteral("2 个文件  |  %1  |  支持：PSD / PSB").arg(sizeText(3048)));
    QCOMPARE(selectedCount->text(), QStringLiteral("已选 2 个 PSD / PSB"));

    // A file that disappears keeps its row and counts 0 bytes.
    QVERIFY(QFile::remove(small));
    // The refresh is asked for explicitly after the file is deleted. It has to read the sizes from
    // disk again, since a remembered size would still give 3048.
    page.refreshSelectionSummary();
    QCOMPARE(page.countsLabel->text(),
             QStringLiteral("2 个文件  |  %1  |  支持：PSD / PSB").arg(sizeText(2048)));
    QCOMPARE(page.fileList->topLevelItemCount(), 2);
}

void ToolFileListTest::removeButtonLogsTheRemovedRows()
{
    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    page.addPaths({path("mixed")}, true);
    QCOMPARE(page.fileList->topLevelItemCount(), 4);
    auto *remove = page.findChild<QPushButton *>(QStringLiteral("layerRemoveSelected"));
    QVERIFY(remove);

    // Nothing selected: nothing removed, nothing logged.
    remove->click();
    // The one line is from adding the files; a removal with no selection must not report zero
    // rows.
    QCOMPARE(logLines(page).size(), 1);
    QCOMPARE(page.selectedPaths.size(), 4);

    // Rows 0, 2 and 3 are selected around a kept row. Removing them while counting upwards by
    // index would hit the wrong rows, because later rows move up after each removal.
    const QString kept = page.selectedPaths.at(1);
    for (int i : {0, 2, 3})
        page.fileList->topLevelItem(i)->setSelected(true);
    remove->click();
    QCOMPARE(page.selectedPaths, QStringList{kept});
    QCOMPARE(rowPaths(page), QStringList{kept});
    // The rows, the path list and the property must all lose the same entries; a path left behind
    // would stay in the page's list without being visible.
    QCOMPARE(page.property("selectedToolPaths").toStringList(), QStringList{kept});
    const QStringList lines = logLines(page);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(isTimedLine(lines.last(), QStringLiteral("已移除 3 个选中文件。")),
             qPrintable(lines.last()));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("layerSelectedCount"))->text(),
             QStringLiteral("已选 1 个 PSD / PSB"));
    QVERIFY(page.countsLabel->text().startsWith(QStringLiteral("1 个文件  |  ")));
}

// The key removes rows and updates the path list, the property and the summary like the button
// does, but leaves the page log alone.
void ToolFileListTest::deleteKeyRemovesWithoutLogLine()
{
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths({path("mixed")}, true);
    const QStringList all = page.selectedPaths;
    for (int i : {0, 1, 3})
        page.fileList->topLevelItem(i)->setSelected(true);

    QTest::keyClick(page.fileList, Qt::Key_Delete);
    QCOMPARE(page.selectedPaths, QStringList{all.at(2)});
    QCOMPARE(rowPaths(page), QStringList{all.at(2)});
    QCOMPARE(page.property("selectedToolPaths").toStringList(), QStringList{all.at(2)});
    QCOMPARE(logLines(page).size(), 1); // only the added-line
    QVERIFY(page.countsLabel->text().startsWith(QStringLiteral("1 个文件  |  ")));
}

// Clears twice, first with nothing listed and then with four files, to show which parts of the
// page are reset and which are left.
void ToolFileListTest::clearFileList()
{
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);

    // On an empty list the line is written and the progress and status are reset all the same.
    page.progressBar->setValue(40);
    page.statusLabel->setText(QStringLiteral("处理完成"));
    page.clearFileList();
    QCOMPARE(page.progressBar->value(), 0);
    QCOMPARE(page.statusLabel->text(), QStringLiteral("就绪"));
    QCOMPARE(logLines(page).size(), 1);
    QVERIFY2(isTimedLine(logLines(page).last(), QStringLiteral("已清空文件列表。")),
             qPrintable(logLines(page).last()));

    page.addPaths({path("mixed")}, true);
    // A value that a new run would not show by chance, used to check that clearing leaves the
    // elapsed time as it was.
    page.elapsedLabel->setText(QStringLiteral("已用时间：00:01:00"));
    QPushButton *clear = nullptr;
    for (QPushButton *button : page.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("清空列表"))
            clear = button;
    }
    QVERIFY(clear);
    clear->click();
    QVERIFY(page.selectedPaths.isEmpty());
    QCOMPARE(page.fileList->topLevelItemCount(), 0);
    // Clearing must store an empty list, not remove the property: a removed one would give an
    // invalid QVariant, which also converts to an empty list and would pass the next check.
    QVERIFY(page.property("selectedToolPaths").isValid());
    QVERIFY(page.property("selectedToolPaths").toStringList().isEmpty());
    QCOMPARE(page.countsLabel->text(),
             QStringLiteral("0 个文件  |  %1  |  支持：PSD / PSB").arg(sizeText(0)));
    QCOMPARE(page.elapsedLabel->text(), QStringLiteral("已用时间：00:01:00"));
    const QStringList lines = logLines(page);
    // Clearing the list does not clear the log, so all three lines remain: cleared, four files
    // added, cleared.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(1).contains(QStringLiteral("已加入 4 个文件")));
    QVERIFY(isTimedLine(lines.last(), QStringLiteral("已清空文件列表。")));
}

void ToolFileListTest::longLogIsLaidOutWhereShown()
{
    // A run logs a line a document. The view lays out (and shapes) the lines it shows, not
    // every line of the log as it comes; the end stays in view, the text stays as it is.
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.resize(900, 600);
    page.show();
    // The window has to be really visible, because what gets laid out depends on what the view
    // shows.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    constexpr int lineCount = 3000;
    for (int batch = 0; batch < lineCount / 100; ++batch) {
        // Each hundred lines are bracketed by begin and end, then events are processed so that the
        // view can catch up and paint, as it would between the steps of a run.
        page.beginLogLines();
        for (int i = 0; i < 100; ++i)
            page.appendLog(QStringLiteral("line %1 <b>as is</b>").arg(batch * 100 + i));
        page.endLogLines();
        QCoreApplication::processEvents();
    }
    page.appendLog(QStringLiteral("last line"));
    QCoreApplication::processEvents();

    const QTextDocument *document = page.logView->document();
    QCOMPARE(document->blockCount(), lineCount + 1);
    QCOMPARE(document->lastBlock().text(), QStringLiteral("last line"));
    QCOMPARE(document->findBlockByNumber(7).text(), QStringLiteral("line 7 <b>as is</b>"));
    int laidOut = 0;
    // A block's layout has lines only once it has been laid out, so counting those blocks measures
    // the work done without timing anything.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.layout() && block.layout()->lineCount() > 0)
            ++laidOut;
    }
    // The view shows some five lines: each batch lays out those at the end (and a few about
    // them), far from the hundred lines it appends.
    const int batches = lineCount / 100 + 1;
    // There are 31 rounds, 30 batches and the single last line, which allows fewer than 620
    // laid-out blocks. Laying out every line would give 3001.
    QVERIFY2(laidOut < batches * 20, qPrintable(QString::number(laidOut)));
    const QScrollBar *scroll = page.logView->verticalScrollBar();
    // Makes sure that there is something to scroll; otherwise the next comparison would hold with
    // 0 on both sides.
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());
}

void ToolFileListTest::setFileStatus()
{
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths({path("mixed/a.psd"), path("mixed/D.PSB")}, false);

    // The path names the row as the file system would take it.
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    page.setFileStatus(path("MIXED/d.psb"), QStringLiteral("已完成"));
#else
    // Where letter case matters, d.psb is another file, so D.PSB must keep its waiting status
    // until it is named exactly.
    page.setFileStatus(path("mixed/d.psb"), QStringLiteral("失败"));
    QCOMPARE(page.fileList->topLevelItem(1)->text(3), QStringLiteral("等待处理"));
    page.setFileStatus(path("mixed/D.PSB"), QStringLiteral("已完成"));
#endif
    QCOMPARE(page.fileList->topLevelItem(1)->text(3), QStringLiteral("已完成"));
    QCOMPARE(page.fileList->topLevelItem(0)->text(3), QStringLiteral("等待处理"));

    // A path that is not in the list changes no row.
    page.setFileStatus(path("mixed/zzz.psd"), QStringLiteral("失败"));
    QCOMPARE(page.fileList->topLevelItem(0)->text(3), QStringLiteral("等待处理"));
    QCOMPARE(page.fileList->topLevelItem(1)->text(3), QStringLiteral("已完成"));
}

void ToolFileListTest::emptyListHint_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("text");
    // In the dark theme the frame's fill is also the list's own background.
    QTest::addColumn<bool>("fillStandsOut");
    QTest::newRow("light") << false << QColor("#f7f9fc") << QColor("#243f65") << true;
    QTest::newRow("dark") << true << QColor("#202731") << QColor("#d7e0ea") << false;
}

void ToolFileListTest::emptyListHint()
{
    QFETCH(bool, dark);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);
    QFETCH(bool, fillStandsOut);
    // The property is set before the page is constructed, so the page starts out in the theme
    // under test.
    if (dark)
        qApp->setProperty(themeDarkProperty, true);

    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    ToolDropTree *tree = page.fileList;

    // Pixels of the hint's text colour in the middle band of the viewport, where the hint's two
    // lines are centred and where a single row never reaches.
    const auto textPixels = [&text](const QImage &image) {
        int count = 0;
        // The band is 48 pixels high around the middle, and 34 pixels are left out on either side
        // to keep clear of the frame.
        for (int y = image.height() / 2 - 24; y < image.height() / 2 + 24; ++y) {
            for (int x = 34; x < image.width() - 34; ++x)
                count += image.pixelColor(x, y).rgb() == text.rgb();
        }
        return count;
    };

    QImage image = viewportImage(tree);
    // A point near the lower left corner, inside the hint's frame and away from its text, so it
    // shows the plain fill.
    const QPoint insideFrame(30, image.height() - 30);
    QCOMPARE(image.pixelColor(insideFrame).rgb(), fill.rgb());
    QVERIFY(textPixels(image) > 0);

    // With a row the hint disappears.
    page.addPaths({path("mixed/a.psd")}, false);
    image = viewportImage(tree);
    QCOMPARE(textPixels(image), 0);
    // Without the hint the list's own background shows here. In the dark theme that is the same
    // colour, so only the light one can tell them apart.
    if (fillStandsOut)
        QVERIFY(image.pixelColor(insideFrame).rgb() != fill.rgb());

    // And it comes back after clearing.
    page.clearFileList();
    image = viewportImage(tree);
    QCOMPARE(image.pixelColor(insideFrame).rgb(), fill.rgb());
    QVERIFY(textPixels(image) > 0);
}

void ToolFileListTest::chooseFoldersDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

void ToolFileListTest::chooseFoldersDialog()
{
    QFETCH(bool, accept);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);

    // What the dialog looked like, recorded before it is closed so that a failed check cannot
    // leave it open.
    bool inspected = false;
    QString title;
    bool nonNative = false;
    bool dirsOnly = false;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    int views = 0;
    int extendedViews = 0;
    // The click further down does not return until the dialog is closed, so the inspection is
    // queued beforehand and runs in the dialog's own event loop. Queued after the click, it would
    // never get to close the dialog.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        inspected = true;
        title = dialog->windowTitle();
        nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        mode = dialog->fileMode();
        QList<QAbstractItemView *> all;
        // The dialog shows folders in both a list and a tree, and the user can switch between
        // them. Each needs extended selection, or several folders could be picked in one view but
        // not in the other.
        for (QListView *view : dialog->findChildren<QListView *>())
            all << view;
        for (QTreeView *view : dialog->findChildren<QTreeView *>())
            all << view;
        views = int(all.size());
        for (QAbstractItemView *view : std::as_const(all))
            extendedViews += view->selectionMode() == QAbstractItemView::ExtendedSelection;
        if (accept) {
            dialog->setDirectory(root());
            dialog->selectFile(QStringLiteral("tree"));
            // The call is virtual, so QFileDialog's own accept() still runs.
            static_cast<QDialog *>(dialog)->accept(); // accept() is protected in QFileDialog
        } else {
            dialog->reject();
        }
    });
    Capture capture;
    page.findChild<QPushButton *>(QStringLiteral("integratedToolChooseFoldersButton"))->click();

    QVERIFY(inspected);
    QCOMPARE(title, QStringLiteral("选择一个或多个文件夹"));
    QVERIFY(nonNative);
    QVERIFY(dirsOnly);
    QCOMPARE(mode, QFileDialog::Directory);
    QVERIFY(views >= 2);
    QCOMPARE(extendedViews, views);
    if (accept) {
        // The chosen folder is walked into its subfolders.
        QCOMPARE(page.selectedPaths.size(), 3);
        QCOMPARE(logLines(page).size(), 1);
    } else {
        // Cancelling ends before the page's intake is reached, so even the runtime log stays
        // silent. The file dialog behaves differently: there an empty selection is still passed on
        // and reported.
        QVERIFY(page.selectedPaths.isEmpty());
        QVERIFY(logLines(page).isEmpty());
        QVERIFY(capture.pathList().isEmpty());
    }
}

// Only the cancelled case is played through. The timer closes the dialog from inside the click, as
// in the folder test, after noting the title and filters.
void ToolFileListTest::chooseFilesDialogCancelled()
{
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    bool inspected = false;
    QString title;
    QStringList filters;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        inspected = true;
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    Capture capture;
    page.findChild<QPushButton *>(QStringLiteral("integratedToolChooseButton"))->click();

    QVERIFY(inspected);
    QCOMPARE(title, IntegratedTools::toolDisplayTitle(IntegratedTools::PsdSlim));
    QCOMPARE(filters, QStringList{IntegratedTools::toolFileDialogFilter(IntegratedTools::PsdSlim)});
    // Nothing added and no page-log line, but the runtime log still hears of it.
    QVERIFY(page.selectedPaths.isEmpty());
    QVERIFY(logLines(page).isEmpty());
    QCOMPARE(capture.pathList().size(), 1);
    QCOMPARE(capture.pathList().first().text,
             QStringLiteral("integrated tool path list zuv-evir added= 0 rejected= 0 total= 0"));
}

void ToolFileListTest::dropOfLocalFolders()
{
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    ToolDropTree *tree = page.fileList;

    QMimeData mime;
    // Three kinds of link in one drop: a folder with a redundant segment, a file of an unsuitable
    // type and a web address. Only the first two are local paths.
    mime.setUrls({QUrl::fromLocalFile(path("tree/sub/../sub")),
                  QUrl::fromLocalFile(path("mixed/e.jpg")),
                  QUrl(QStringLiteral("https://example.com/x.psd"))});
    bool accepted = false;
    sendDrag(tree, &mime, &accepted);
    QVERIFY(accepted);
    QCOMPARE(tree->property("dropActive").toBool(), true);

    QDragMoveEvent move(QPoint(60, 60), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &move);
    QVERIFY(move.isAccepted());
    // The source offers both copy and move. The list must settle on copy, so that the source is
    // not told that its files were moved away.
    QCOMPARE(move.dropAction(), Qt::CopyAction);

    QVERIFY(sendDrop(tree, &mime));
    QCOMPARE(tree->property("dropActive").toBool(), false);
    // Folders of a drop are walked into their subfolders; the JPEG is rejected, the web link
    // is not a local path.
    QStringList names;
    for (const QString &listed : std::as_const(page.selectedPaths))
        names << fileNameOf(listed);
    std::sort(names.begin(), names.end());
    // inner.psd lies directly in the folder and deep.psb one level further down, so finding both
    // shows that the walk is recursive.
    QCOMPARE(names, QStringList({"deep.psb", "inner.psd"}));
    // Joining the paths checks all of them at once; a ".." left in would mean that the same file
    // could be listed under two spellings.
    QVERIFY(!page.selectedPaths.join(QLatin1Char('|')).contains(QStringLiteral("..")));
    QVERIFY(isTimedLine(logLines(page).last(),
                        QStringLiteral("已加入 2 个文件，忽略 1 个不适用文件。")));

    // Leaving without a drop turns the drop look off again.
    sendDrag(tree, &mime, &accepted);
    QCOMPARE(tree->property("dropActive").toBool(), true);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(tree->viewport(), &leave);
    QCOMPARE(tree->property("dropActive").toBool(), false);
}

// Entering is accepted for any links, but the drop is refused when none of them is a local path.
// The look must be turned off in that case as well.
void ToolFileListTest::dropOfWebLinksIsIgnored()
{
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    ToolDropTree *tree = page.fileList;

    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.com/poster.psd"))});
    bool accepted = false;
    sendDrag(tree, &mime, &accepted);
    QVERIFY(accepted); // hovering shows the drop look
    QCOMPARE(tree->property("dropActive").toBool(), true);

    Capture capture;
    QVERIFY(!sendDrop(tree, &mime));
    QCOMPARE(tree->property("dropActive").toBool(), false);
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(page.logView->toPlainText().isEmpty());
    QVERIFY(capture.pathList().isEmpty()); // the page was not asked at all

    // Local paths without a page to hand them to are refused too.
    tree->pathsDropped = nullptr;
    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(path("mixed/a.psd"))});
    QVERIFY(!sendDrop(tree, &local));
    QCOMPARE(tree->topLevelItemCount(), 0);
}

// A path given as plain text is not a link, even though the file exists. Neither the drop look nor
// the page's intake may react to it.
void ToolFileListTest::dragWithoutUrlsIsLeftToTheTree()
{
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    ToolDropTree *tree = page.fileList;
    QMimeData mime;
    mime.setText(path("mixed/a.psd"));
    // Starts as true, so the check below passes only if the helper really reported a refusal.
    bool accepted = true;
    sendDrag(tree, &mime, &accepted);
    QVERIFY(!accepted);
    QVERIFY(!tree->property("dropActive").toBool());
    QVERIFY(!sendDrop(tree, &mime));
    QCOMPARE(tree->topLevelItemCount(), 0);
}

// Supplies main() with a QApplication, which the widgets need. The class is declared in this
// source file, so the moc output has to be included after it.
QTEST_MAIN(ToolFileListTest)
#include "tst_toolfilelist.moc"
