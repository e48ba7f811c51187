// The tool page as built for each tool: object names, options and their defaults, header
// buttons, request handlers, the running state and the page's style sheet.

#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "Theme.h"
#include "ToolDropTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QHeaderView>
#include <QtTest>

#include <memory>

using IntegratedTools::Tool;
// Builds the page for the different tools and compares its widgets, texts, sizes and reactions
// with fixed expectations, reaching widgets by object name, by visible text or through the page's
// members. Each test makes its own pages, so what the tests share is the language, set back before
// each one, and the application's dark-theme property, cleared after each one. Settings are
// directed to a temporary folder first. Declaring Tool as a metatype is what lets the data tables
// carry it in their columns and QFETCH read it back.
Q_DECLARE_METATYPE(IntegratedTools::Tool)

namespace {

// Compares the whole text exactly, so the page must have been built in the language of the text
// asked for. Gives the first match, or null when there is none, which callers have to check.
QPushButton *buttonWithText(const QWidget &page, const QString &text)
{
    for (QPushButton *button : page.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

// QtTest runs the private slots in the order of their declaration, with init() and cleanup()
// around every row of a data-driven test. A slot ending in _data is not a test; it supplies the
// rows for the slot named before the suffix.
class IntegratedToolPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void objectNamesPerTool_data();
    void objectNamesPerTool();
    void pageNameAndMembersPerTool_data();
    void pageNameAndMembersPerTool();
    void optionDefaults_data();
    void optionDefaults();
    void layerSizingModeItems();
    void imageResizeComboItems();
    void textsOfTheSlimmingPage();
    void statusLineIsWholeAtUsualWidth_data();
    void statusLineIsWholeAtUsualWidth();
    void textsFollowTheLanguage();
    void fixedSizes();
    void headerButtons_data();
    void headerButtons();
    void requestHandlers_data();
    void requestHandlers();
    void handlerReplacementDestroysThePreviousOne();
    void setRunningSwitchesOnlyStartAndList();
    void trimTransparencyEnablesPadding();
    void restoreButtonsEmptyTheOutputFields_data();
    void restoreButtonsEmptyTheOutputFields();
    void clearLogButtonEmptiesTheLog();
    void startWithEmptyListAsksForFiles_data();
    void startWithEmptyListAsksForFiles();
    void styleSheetIsTheToolPageSheet();
    void darkThemeDerivesTheSheet();
    void formatDuration_data();
    void formatDuration();

private:
    // A member, so that the folder outlasts all the tests and is deleted with the test object.
    QTemporaryDir settingsFolder;
};

void IntegratedToolPageTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    // Comes before the first init(), which already sets a language.
    PageTest::useSettingsFolder(settingsFolder);
}

void IntegratedToolPageTest::init()
{
    // Most expected texts below are Chinese literals, and some tests switch to another language.
    // Setting it here keeps a switch from reaching the next test, even when the test that made it
    // failed halfway.
    PageTest::setLanguage(QStringLiteral("zh_CN"));
}

void IntegratedToolPageTest::cleanup()
{
    // An invalid QVariant removes the dynamic property altogether. Done here and not at the end of
    // darkThemeDerivesTheSheet(), because a failed QCOMPARE returns at once and would leave the
    // later pages dark.
    qApp->setProperty(themeDarkProperty, QVariant());
}

// Crosses the three tools with all 26 names, which makes 78 rows. The rows expecting absence
// matter as much as the others: they catch an option that turns up on the wrong tool's page.
void IntegratedToolPageTest::objectNamesPerTool_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("present");

    // The settings and help buttons belong in this list only because the test builds its pages
    // with header buttons; headerButtons() covers pages without them.
    const QStringList everywhere = {
        "standaloneToolPageHeader", "toolTitle", "standaloneToolSettingsButton",
        "standaloneToolHelpButton", "toolSection", "integratedToolChooseButton",
        "integratedToolChooseFoldersButton", "integratedToolBackButton", "integratedToolDropList",
        "integratedToolLog", "toolStart", "toolCredit"};
    const QStringList layerOnly = {"layerRemoveSelected", "layerSelectedCount",
                                   "layerSelectedLabel", "layerOutputDirectory",
                                   "layerTrimTransparency", "layerSizingMode", "layerClearLog"};
    const QStringList slimOnly = {"psdDeepClean"};
    const QStringList imageOnly = {"imageSizeRule", "imageFillRule", "imageCentered",
                                   "imageOutputPng", "imageRecursive", "imageOutputDirectory"};

    const QList<QPair<Tool, const char *>> tools = {{IntegratedTools::ImageResize, "image-resize"},
                                                    {IntegratedTools::PsdSlim, "zuv-evir"},
                                                    {IntegratedTools::LayerExport, "layer-export"}};
    for (const auto &[tool, key] : tools) {
        for (const QString &name : everywhere)
            QTest::addRow("%s %s", key, qPrintable(name)) << tool << name << true;
        for (const QString &name : layerOnly)
            QTest::addRow("%s %s", key, qPrintable(name))
                << tool << name << (tool == IntegratedTools::LayerExport);
        for (const QString &name : slimOnly)
            QTest::addRow("%s %s", key, qPrintable(name))
                << tool << name << (tool == IntegratedTools::PsdSlim);
        for (const QString &name : imageOnly)
            QTest::addRow("%s %s", key, qPrintable(name))
                << tool << name << (tool == IntegratedTools::ImageResize);
    }
}

void IntegratedToolPageTest::objectNamesPerTool()
{
    QFETCH(Tool, tool);
    QFETCH(QString, name);
    QFETCH(bool, present);

    const IntegratedToolPage page(tool, nullptr, true);
    // Asking for QWidget matches any widget class, so this checks the name alone. The typed
    // lookups in the other tests check the class.
    QCOMPARE(page.findChild<QWidget *>(name) != nullptr, present);
}

void IntegratedToolPageTest::pageNameAndMembersPerTool_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("pageName");
    QTest::addColumn<bool>("hasTimeLabels");
    QTest::addColumn<bool>("hasLayerOutput");
    QTest::addColumn<int>("sectionLabels");

    // The page name is the tool's key followed by "UnifiedPage": "image-resize" gives
    // "image-resizeUnifiedPage".
    QTest::newRow("image-resize") << IntegratedTools::ImageResize
                                  << "image-resizeUnifiedPage" << false << false << 2;
    QTest::newRow("zuv-evir") << IntegratedTools::PsdSlim << "zuv-evirUnifiedPage" << true
                              << false << 2;
    QTest::newRow("layer-export") << IntegratedTools::LayerExport << "layer-exportUnifiedPage"
                                  << true << true << 2;
}

void IntegratedToolPageTest::pageNameAndMembersPerTool()
{
    QFETCH(Tool, tool);
    QFETCH(QString, pageName);
    QFETCH(bool, hasTimeLabels);
    QFETCH(bool, hasLayerOutput);
    QFETCH(int, sectionLabels);

    const IntegratedToolPage page(tool, nullptr, true);
    QCOMPARE(page.objectName(), pageName);
    QCOMPARE(page.tool, tool);
    // These members stay null on a page whose tool has no such widget, so code shared by the tools
    // must check them before use.
    QCOMPARE(page.elapsedLabel != nullptr, hasTimeLabels);
    QCOMPARE(page.remainingLabel != nullptr, hasTimeLabels);
    QCOMPARE(page.layerOutputEdit != nullptr, hasLayerOutput);
    if (hasLayerOutput)
        QCOMPARE(page.layerOutputEdit->objectName(), QStringLiteral("layerOutputDirectory"));
    // Several labels share this object name, so they are counted; findChild would give just one of
    // them.
    QCOMPARE(page.findChildren<QLabel *>(QStringLiteral("toolSection")).size(), sectionLabels);

    QVERIFY(page.fileList);
    QCOMPARE(page.fileList->objectName(), QStringLiteral("integratedToolDropList"));
    QCOMPARE(page.logView->objectName(), QStringLiteral("integratedToolLog"));
    QCOMPARE(page.startButton->objectName(), QStringLiteral("toolStart"));
    // The timer ticks twice a second once started, and a page that has only been built must not be
    // ticking.
    QCOMPARE(page.tickTimer->interval(), 500);
    QVERIFY(!page.tickTimer->isActive());
    QVERIFY(page.selectedPaths.isEmpty());
    // The range of 0 to 100 is the resting state; the tests of a launch expect the same maximum
    // afterwards.
    QCOMPARE(page.progressBar->minimum(), 0);
    QCOMPARE(page.progressBar->maximum(), 100);
    QCOMPARE(page.progressBar->value(), 0);
    QVERIFY(!page.progressBar->isTextVisible());
    QVERIFY(page.logView->isReadOnly());
    QVERIFY(page.logView->toPlainText().isEmpty());
}

// The one value column serves three widget classes. A check box reads it as a bool, a combo box as
// an index and a line edit as text, so the variant in a row must suit the class of the widget
// named there.
void IntegratedToolPageTest::optionDefaults_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value"); // check state, combo index or line-edit text
    QTest::addColumn<QString>("label");  // check-box text or line-edit placeholder

    QTest::newRow("psdDeepClean") << IntegratedTools::PsdSlim << "psdDeepClean"
                                  << QVariant(false)
                                  << "深度清理嵌入式 PSD/PSB 智能对象（较慢）";
    QTest::newRow("layerOutputDirectory")
        << IntegratedTools::LayerExport << "layerOutputDirectory" << QVariant(QString())
        << "自动：在 PSD/PSB 旁创建同名文件夹";
    QTest::newRow("layerTrimTransparency") << IntegratedTools::LayerExport
                                           << "layerTrimTransparency" << QVariant(true)
                                           << "裁切透明像素";
    // Index 1 is the "multiple4" item, as layerSizingModeItems() confirms. Combo rows leave the
    // label empty because optionDefaults() compares no label for them.
    QTest::newRow("layerSizingMode")
        << IntegratedTools::LayerExport << "layerSizingMode" << QVariant(1) << QString();
    QTest::newRow("imageSizeRule")
        << IntegratedTools::ImageResize << "imageSizeRule" << QVariant(0) << QString();
    QTest::newRow("imageFillRule")
        << IntegratedTools::ImageResize << "imageFillRule" << QVariant(0) << QString();
    QTest::newRow("imageCentered") << IntegratedTools::ImageResize << "imageCentered"
                                   << QVariant(true) << "内容居中";
    QTest::newRow("imageOutputPng") << IntegratedTools::ImageResize << "imageOutputPng"
                                    << QVariant(false) << "统一输出无损 PNG";
    QTest::newRow("imageRecursive") << IntegratedTools::ImageResize << "imageRecursive"
                                    << QVariant(true) << "文件夹含子目录";
    // An empty field is a meaningful default here, and the placeholder tells the user what it
    // leads to.
    QTest::newRow("imageOutputDirectory")
        << IntegratedTools::ImageResize << "imageOutputDirectory" << QVariant(QString())
        << "留空时直接替换原文件";
}

void IntegratedToolPageTest::optionDefaults()
{
    QFETCH(Tool, tool);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(QString, label);

    // Built twice: a second page starts from the defaults again, whatever the first was set to.
    for (int round = 0; round < 2; ++round) {
        // Declared inside the loop, so the first page is destroyed before the second is built and
        // both rounds run the same checks.
        IntegratedToolPage page(tool, nullptr, true);
        QWidget *option = page.findChild<QWidget *>(name);
        QVERIFY(option);
        if (auto *box = qobject_cast<QCheckBox *>(option)) {
            QCOMPARE(box->isChecked(), value.toBool());
            QCOMPARE(box->text(), label);
            // Moves the option away from its default; if the page stored the state anywhere, the
            // second round would find it.
            box->setChecked(!box->isChecked());
        } else if (auto *combo = qobject_cast<QComboBox *>(option)) {
            QCOMPARE(combo->currentIndex(), value.toInt());
            // Index 2 differs from both defaults in the table, 0 and 1, and exists in the
            // three-item combos as well as in the four-item one.
            combo->setCurrentIndex(2);
        } else if (auto *edit = qobject_cast<QLineEdit *>(option)) {
            QCOMPARE(edit->text(), value.toString());
            QCOMPARE(edit->placeholderText(), label);
            edit->setText(QStringLiteral("/changed"));
        } else {
            // Reached when a row names a widget of some other class. Without it such a row would
            // pass with nothing compared.
            QFAIL("unexpected option widget");
        }
    }
}

void IntegratedToolPageTest::layerSizingModeItems()
{
    const IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    auto *combo = page.findChild<QComboBox *>(QStringLiteral("layerSizingMode"));
    QVERIFY(combo);
    QCOMPARE(combo->count(), 4);
    const QStringList texts = {"无规则（只裁切，不扩图）", "4 的倍数", "偶数（2 的倍数）", "2ⁿ"};
    // The data are fixed keys that do not change with the language, whereas the item texts do.
    // Code that needs the mode should go by the data.
    const QStringList data = {"none", "multiple4", "even", "power2"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(combo->itemText(i), texts.at(i));
        QCOMPARE(combo->itemData(i).toString(), data.at(i));
    }
    // Ties the default index to its key, so reordering the items cannot quietly change the default
    // mode.
    QCOMPARE(combo->currentData().toString(), QStringLiteral("multiple4"));
}

void IntegratedToolPageTest::imageResizeComboItems()
{
    const IntegratedToolPage page(IntegratedTools::ImageResize, nullptr, true);
    auto *sizeRule = page.findChild<QComboBox *>(QStringLiteral("imageSizeRule"));
    auto *fillRule = page.findChild<QComboBox *>(QStringLiteral("imageFillRule"));
    QVERIFY(sizeRule && fillRule);
    const QStringList sizeTexts = {"4 的倍数", "偶数（2 的倍数）", "2ⁿ（2 的幂）"};
    const QStringList fillTexts = {"透明", "白色", "黑色"};
    QCOMPARE(sizeRule->count(), 3);
    QCOMPARE(fillRule->count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(sizeRule->itemText(i), sizeTexts.at(i));
        // These items carry no data, unlike those of the layer combo, so their position is what
        // tells them apart. The launch test also picks them by index, so a new item put in the
        // middle would shift the rules behind it.
        QVERIFY(!sizeRule->itemData(i).isValid());
        QCOMPARE(fillRule->itemText(i), fillTexts.at(i));
        QVERIFY(!fillRule->itemData(i).isValid());
    }
    // These buttons are looked up by their text, so a change of wording has to be made here too.
    QVERIFY(buttonWithText(page, QStringLiteral("选择多个图片")));
    QVERIFY(buttonWithText(page, QStringLiteral("浏览")));
    QVERIFY(buttonWithText(page, QStringLiteral("恢复原位置替换")));
}

void IntegratedToolPageTest::textsOfTheSlimmingPage()
{
    const IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("toolTitle"))->text(),
             IntegratedTools::toolDisplayTitle(IntegratedTools::PsdSlim));
    QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("integratedToolChooseButton"))->text(),
             QStringLiteral("选择文件"));
    QCOMPARE(
        page.findChild<QPushButton *>(QStringLiteral("integratedToolChooseFoldersButton"))->text(),
        QStringLiteral("选择多个文件夹"));
    QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("integratedToolBackButton"))->text(),
             QStringLiteral("返回文件管理"));
    QVERIFY(buttonWithText(page, QStringLiteral("清空列表")));
    QCOMPARE(page.startButton->text(), QStringLiteral("开始处理"));
    QCOMPARE(page.statusLabel->text(), QStringLiteral("就绪"));
    QCOMPARE(page.statusLabel->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(page.elapsedLabel->text(), QStringLiteral("已用时间：00:00:00"));
    // Dashes stand for a time not known, the same text that formatDuration() gives for a negative
    // number.
    QCOMPARE(page.remainingLabel->text(), QStringLiteral("剩余时间：--:--:--"));
    QStringList sections;
    for (QLabel *label : page.findChildren<QLabel *>(QStringLiteral("toolSection")))
        sections << label->text();
    // Comparing whole lists checks the number and the order of the headings along with their
    // texts.
    QCOMPARE(sections, QStringList({"工具操作", "运行日志"}));
    QVERIFY(page.findChild<QLabel *>(QStringLiteral("toolCredit"))->text().size() > 0);

    // The figures of the background scan are shown before the status.
    const QStringList headers = {"文件名", "所在位置", "大小", "状态", "可释放"};
    QCOMPARE(page.fileList->columnCount(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(page.fileList->headerItem()->text(i), headers.at(i));
    // Logical column 4, the releasable size, is displayed at position 3, ahead of the status. Only
    // the display moves: the status is still column 3 for code that reads items by column.
    QCOMPARE(page.fileList->header()->visualIndex(4), 3);
    QVERIFY(page.fileList->alternatingRowColors());

    // Every push button points.
    for (QPushButton *button : page.findChildren<QPushButton *>())
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
}

void IntegratedToolPageTest::statusLineIsWholeAtUsualWidth_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en_US");
    QTest::newRow("Japanese") << QStringLiteral("ja_JP");
    QTest::newRow("Simplified Chinese") << QStringLiteral("zh_CN");
}

void IntegratedToolPageTest::statusLineIsWholeAtUsualWidth()
{
    // A long counts line (a large archive, its figures known) beside a status naming a
    // document: both must be whole at the window's usual width.
    QFETCH(QString, language);
#ifdef Q_OS_WIN
    // What fits depends on the system's font; under Wine the page is drawn with Wine's own
    // stand-ins for the Windows fonts, which are much wider than Segoe UI or Yu Gothic.
    QSKIP("widths measured with Wine's stand-in fonts say nothing of a Windows system");
#endif
    // Must come before the page is built, since the language of init() is still in force up to
    // here.
    PageTest::setLanguage(language);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.resize(1180, 700);
    page.show();
    // Label widths mean something only after the window has been shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Goes through toolText() so that the line has the length of its translation, with large
    // figures filled in to make it long.
    page.countsLabel->setText(
        toolText(QStringLiteral("%1 个文件  |  %2  |  可释放 %3  |  支持：%4"))
            .arg(QStringLiteral("100000"), QStringLiteral("1023.99 GiB"),
                 QStringLiteral("1023.99 GiB"), QStringLiteral("PSD / PSB")));
    // Three-digit hours are a real case, as formatDuration() does not stop at 99 hours.
    page.elapsedLabel->setText(toolText(QStringLiteral("已用时间：%1")).arg("123:59:59"));
    page.remainingLabel->setText(toolText(QStringLiteral("剩余时间：%1")).arg("123:59:59"));
    // Uses showStatus() and not setText(), because the status must also end up in the tool tip,
    // which the last line checks.
    page.showStatus(toolText(QStringLiteral("正在处理第 %1-%2 项（每批 %3 项）"))
                        .arg(QStringLiteral("99981"), QStringLiteral("100000"), QStringLiteral("20"))
                    + QStringLiteral(": poster_05_final_version_for_print.psd"));
    // Lets the layout take in the new texts before anything is measured.
    QApplication::processEvents();
    for (QLabel *label : {page.countsLabel, page.elapsedLabel, page.remainingLabel,
                          page.statusLabel}) {
        // The width the text takes in the label's own font. The label needs at least that much
        // inside its frame, otherwise part of the text is cut off.
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(label->contentsRect().width() >= needed,
                 qPrintable(QStringLiteral("%1: %2 < %3")
                                .arg(label->text())
                                .arg(label->contentsRect().width())
                                .arg(needed)));
    }
    QCOMPARE(page.statusLabel->toolTip(), page.statusLabel->text());
}

void IntegratedToolPageTest::textsFollowTheLanguage()
{
    // The pages below are built after the switch, so this checks the texts a page starts with, not
    // a change on an open page.
    PageTest::setLanguage(QStringLiteral("en_US"));
    const IntegratedToolPage slim(IntegratedTools::PsdSlim, nullptr, true);
    QCOMPARE(slim.startButton->text(), toolText(QStringLiteral("开始处理")));
    QCOMPARE(slim.statusLabel->text(), toolText(QStringLiteral("就绪")));
    QCOMPARE(slim.findChild<QCheckBox *>(QStringLiteral("psdDeepClean"))->text(),
             toolText(QStringLiteral("深度清理嵌入式 PSD/PSB 智能对象（较慢）")));
    // Guards the comparisons above: if toolText() handed back its argument untranslated, they
    // would all pass on a Chinese page.
    QVERIFY(slim.startButton->text() != QStringLiteral("开始处理"));

    const IntegratedToolPage layer(IntegratedTools::LayerExport, nullptr, true);
    QCOMPARE(layer.startButton->text(), toolText(QStringLiteral("开始导出")));
    auto *combo = layer.findChild<QComboBox *>(QStringLiteral("layerSizingMode"));
    // The formula reads the same in every language, and the key in the item data must not be
    // translated either.
    QCOMPARE(combo->itemText(3), QStringLiteral("2ⁿ"));
    QCOMPARE(combo->itemData(1).toString(), QStringLiteral("multiple4"));
}

void IntegratedToolPageTest::fixedSizes()
{
    const IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    // Equal minimum and maximum sizes are what make the button fixed, so a change of size has to
    // touch both.
    QCOMPARE(page.startButton->minimumSize(), QSize(256, 44));
    QCOMPARE(page.startButton->maximumSize(), QSize(256, 44));
    QCOMPARE(page.logView->maximumHeight(), 78);
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("toolCredit"))->minimumHeight(), 18);
    for (const char *name : {"standaloneToolSettingsButton", "standaloneToolHelpButton"}) {
        auto *button = page.findChild<QToolButton *>(QString::fromLatin1(name));
        QVERIFY(button);
        QCOMPARE(button->minimumSize(), QSize(28, 32));
        QCOMPARE(button->maximumSize(), QSize(28, 32));
        QCOMPARE(button->iconSize(), QSize(17, 17));
        QVERIFY(button->autoRaise());
    }
    auto *header = page.findChild<QWidget *>(QStringLiteral("standaloneToolPageHeader"));
    // The left margin is wider than the right one, 20 against 12.
    QCOMPARE(header->layout()->contentsMargins(), QMargins(20, 0, 12, 0));
    QCOMPARE(header->layout()->spacing(), 5);
    // The page adds no margin of its own, so the header can reach the window's edges.
    QCOMPARE(page.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(page.layout()->spacing(), 0);
}

void IntegratedToolPageTest::headerButtons_data()
{
    QTest::addColumn<bool>("showHeaderButtons");
    QTest::newRow("with buttons") << true;
    QTest::newRow("without buttons") << false;
}

void IntegratedToolPageTest::headerButtons()
{
    QFETCH(bool, showHeaderButtons);
    // The third constructor argument decides whether the two buttons are created at all. Without
    // them findChild() gives null, not a hidden widget, so callers must be ready for that.
    const IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, showHeaderButtons);
    auto *header = page.findChild<QWidget *>(QStringLiteral("standaloneToolPageHeader"));
    QVERIFY(header);
    auto *settings = page.findChild<QToolButton *>(QStringLiteral("standaloneToolSettingsButton"));
    auto *help = page.findChild<QToolButton *>(QStringLiteral("standaloneToolHelpButton"));
    QCOMPARE(settings != nullptr, showHeaderButtons);
    QCOMPARE(help != nullptr, showHeaderButtons);
    // Title and stretch, plus the two buttons when shown.
    QCOMPARE(header->layout()->count(), showHeaderButtons ? 4 : 2);
    if (showHeaderButtons) {
        QCOMPARE(settings->parentWidget(), header);
        QCOMPARE(settings->toolTip(), QStringLiteral("设置"));
        QCOMPARE(help->toolTip(), QStringLiteral("帮助"));
    }
}

void IntegratedToolPageTest::requestHandlers_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<int>("which"); // 0 close, 1 settings, 2 help
    QTest::newRow("back") << "integratedToolBackButton" << 0;
    QTest::newRow("settings") << "standaloneToolSettingsButton" << 1;
    QTest::newRow("help") << "standaloneToolHelpButton" << 2;
}

void IntegratedToolPageTest::requestHandlers()
{
    QFETCH(QString, buttonName);
    QFETCH(int, which);

    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    // The base class is needed because the back button is a QPushButton and the other two are tool
    // buttons.
    auto *button = page.findChild<QAbstractButton *>(buttonName);
    QVERIFY(button);

    // Without handlers a click does nothing.
    button->click();

    // One counter per handler, so a button wired to the wrong request shows up. For the help row
    // the counters must end as 0, 0 and 2 after the two clicks.
    int calls[3] = {0, 0, 0};
    page.setCloseRequestHandler([&calls] { ++calls[0]; });
    page.setSettingsRequestHandler([&calls] { ++calls[1]; });
    page.setHelpRequestHandler([&calls] { ++calls[2]; });
    button->click();
    button->click();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(calls[i], i == which ? 2 : 0);

    // An empty handler switches the reaction off again.
    page.setCloseRequestHandler({});
    page.setSettingsRequestHandler({});
    page.setHelpRequestHandler({});
    button->click();
    // The third click must leave the count at 2.
    QCOMPARE(calls[which], 2);
}

// Uses a shared pointer captured by the handler as a probe. A weak pointer beside it tells,
// without keeping it alive, whether the handler still exists.
void IntegratedToolPageTest::handlerReplacementDestroysThePreviousOne()
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
        page.setHelpRequestHandler([token] { ++*token; });
        // Drops the test's own reference, leaving the copy inside the handler as the owner.
        // Without this step the pointer could never expire below.
        token.reset();
        // Shows that the page really holds the handler; otherwise the next check would prove
        // nothing.
        QVERIFY(!watch.expired());
        page.setHelpRequestHandler([] {});
        QVERIFY(watch.expired());

        // Declared after the page and therefore destroyed before it at the end of the block. The
        // handler is then the last owner, so the pointer expires only if the page destroys the
        // handler too.
        auto kept = std::make_shared<int>(0);
        watch = kept;
        page.setCloseRequestHandler([kept] { ++*kept; });
    }
    // The page destroys its handlers with itself.
    QVERIFY(watch.expired());
}

// Walks over every child widget, so a control that is newly disabled during a run fails here
// without being named.
void IntegratedToolPageTest::setRunningSwitchesOnlyStartAndList()
{
    for (Tool tool : {IntegratedTools::ImageResize, IntegratedTools::PsdSlim,
                      IntegratedTools::LayerExport}) {
        IntegratedToolPage page(tool, nullptr, true);
        page.setRunning(true);
        QVERIFY(!page.startButton->isEnabled());
        QVERIFY(!page.fileList->isEnabled());
        // Children of the list are passed over because Qt reports a widget as disabled when its
        // parent is.
        for (QWidget *widget : page.findChildren<QWidget *>()) {
            if (widget == page.startButton || widget == page.fileList
                || page.fileList->isAncestorOf(widget))
                continue;
            // Holds only if the widgets are enabled to begin with. The padding controls of the
            // layer page are, since trimming is ticked by default. The message names the object
            // and its class, as some widgets may have no name.
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName() + " "
                                                     + widget->metaObject()->className()));
        }
        // Going back must restore both widgets, or a second run could not be started from the same
        // page.
        page.setRunning(false);
        QVERIFY(page.startButton->isEnabled());
        QVERIFY(page.fileList->isEnabled());
    }
}

void IntegratedToolPageTest::trimTransparencyEnablesPadding()
{
    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    auto *trim = page.findChild<QCheckBox *>(QStringLiteral("layerTrimTransparency"));
    auto *combo = page.findChild<QComboBox *>(QStringLiteral("layerSizingMode"));
    // Found by its Chinese text, which relies on the language set in init(). It stays null if the
    // wording changes, and the check after the loop reports that.
    QLabel *paddingLabel = nullptr;
    for (QLabel *label : page.findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("补边尺寸："))
            paddingLabel = label;
    }
    QVERIFY(trim && combo && paddingLabel);
    QCOMPARE(trim->toolTip(),
             QStringLiteral("取消后，每个 PNG 保持原 PSD/PSB 的完整画布尺寸和图层坐标"));
    QVERIFY(paddingLabel->isEnabled() && combo->isEnabled());

    // A choice other than the default 1, so that the last comparison can tell a kept selection
    // from one that was reset.
    combo->setCurrentIndex(3);
    // Padding works on the trimmed picture; without trimming each PNG keeps the full canvas, so
    // the sizing controls are switched off.
    trim->setChecked(false);
    QVERIFY(!paddingLabel->isEnabled());
    QVERIFY(!combo->isEnabled());
    trim->setChecked(true);
    QVERIFY(paddingLabel->isEnabled());
    QVERIFY(combo->isEnabled());
    QCOMPARE(combo->currentIndex(), 3);
}

void IntegratedToolPageTest::restoreButtonsEmptyTheOutputFields_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("buttonText");
    QTest::newRow("layer-export") << IntegratedTools::LayerExport << "layerOutputDirectory"
                                  << "恢复默认";
    QTest::newRow("image-resize") << IntegratedTools::ImageResize << "imageOutputDirectory"
                                  << "恢复原位置替换";
}

void IntegratedToolPageTest::restoreButtonsEmptyTheOutputFields()
{
    QFETCH(Tool, tool);
    QFETCH(QString, editName);
    QFETCH(QString, buttonText);

    IntegratedToolPage page(tool, nullptr, true);
    auto *edit = page.findChild<QLineEdit *>(editName);
    QPushButton *restore = buttonWithText(page, buttonText);
    QVERIFY(edit && restore);
    // Any text will do, since the test looks only at the field being emptied.
    edit->setText(QStringLiteral("D:\\Exports"));
    restore->click();
    QVERIFY(edit->text().isEmpty());
    // With the field empty the placeholder comes into view and says where the output goes.
    QVERIFY(!edit->placeholderText().isEmpty());
}

void IntegratedToolPageTest::clearLogButtonEmptiesTheLog()
{
    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    page.clearFileList(); // writes a page-log line
    // The log must hold something first, or the final check would pass for a button that does
    // nothing.
    QVERIFY(!page.logView->toPlainText().isEmpty());
    page.findChild<QPushButton *>(QStringLiteral("layerClearLog"))->click();
    QVERIFY(page.logView->toPlainText().isEmpty());
}

// The image-resize tool has no row because its launcher does not ask: with an empty list it starts
// the program all the same.
void IntegratedToolPageTest::startWithEmptyListAsksForFiles_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::newRow("zuv-evir") << IntegratedTools::PsdSlim;
    QTest::newRow("layer-export") << IntegratedTools::LayerExport;
}

void IntegratedToolPageTest::startWithEmptyListAsksForFiles()
{
    QFETCH(Tool, tool);
    IntegratedToolPage page(tool, nullptr, true);

    QString title;
    QString text;
    // Queued before the click because the message box keeps click() from returning. The box runs
    // an event loop of its own, in which this timer fires and can read and close it.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // With no message box on screen both strings stay empty, and the comparisons after the
        // click fail.
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        // Closes the box, which lets click() return to the test.
        box->accept();
    });
    page.startButton->click();

    QCOMPARE(title, QStringLiteral("尚未选择文件"));
    QCOMPARE(text, QStringLiteral("请先选择 PSD/PSB 文件或文件夹。"));
    // After the question the page must be as idle as before: nothing started, nothing logged and
    // the status unchanged.
    QVERIFY(page.startButton->isEnabled());
    QVERIFY(!page.tickTimer->isActive());
    QVERIFY(page.logView->toPlainText().isEmpty());
    QCOMPARE(page.statusLabel->text(), QStringLiteral("就绪"));
}

void IntegratedToolPageTest::styleSheetIsTheToolPageSheet()
{
    const IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    QCOMPARE(page.styleSheet(), toolPageStyleSheet());
    // The page keeps the underived sheet in a property next to the one in use, and in the light
    // theme the two are equal.
    QCOMPARE(page.property(themeBaseStyleProperty).toString(), toolPageStyleSheet());
}

void IntegratedToolPageTest::darkThemeDerivesTheSheet()
{
    // Has to be set before the page is built, because the sheet is compared straight after
    // construction. cleanup() takes it away again.
    qApp->setProperty(themeDarkProperty, true);
    const IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    QCOMPARE(page.styleSheet(), themeStyleSheet(toolPageStyleSheet(), true));
    // Checks the real dark colours as well, since the comparison above would also hold if
    // themeStyleSheet() returned its input unchanged.
    QVERIFY(page.styleSheet().startsWith(
        QStringLiteral("QWidget { background:#202731; color:#d7e0ea; }")));
    // The base keeps the light text for a later change of theme.
    QCOMPARE(page.property(themeBaseStyleProperty).toString(), toolPageStyleSheet());
}

void IntegratedToolPageTest::formatDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds.
    QTest::newRow("mixed") << qint64(3725) << "01:02:05";
    // 360000 / 3600 is 100: hours run on past a day and may take three digits, while two is the
    // least.
    QTest::newRow("hundred hours") << qint64(360000) << "100:00:00";
    // A negative number means that no time is known and must not come out as a time with a minus
    // sign.
    QTest::newRow("negative") << qint64(-1) << "--:--:--";
}

void IntegratedToolPageTest::formatDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    // A static method, so no page is needed.
    QCOMPARE(IntegratedToolPage::formatDuration(seconds), text);
}

// Provides the application object that widgets need and that cleanup() reaches through qApp.
QTEST_MAIN(IntegratedToolPageTest)
#include "tst_integratedtoolpage.moc"
