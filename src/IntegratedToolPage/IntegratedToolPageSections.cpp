// Construction of the tool page: the header and the body's sections from top to bottom, each
// with its widgets, object names, texts and the connections of its buttons.

#include "IntegratedToolPage.h"

#include "Localisation.h"
#include "ToolDropTree.h"
#include "ToolFileRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char settingsIconPath[] = ":/branding/assets/dossier-icons/nav-options.png";
const char helpIconPath[] = ":/branding/assets/dossier-icons/nav-help.png";

// Every push button of the page: looked-up text and the pointing-hand cursor.
QPushButton *makeActionButton(const QString &text, QWidget *page)
{
    auto *button = new QPushButton(toolText(text), page);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QToolButton *makeHeaderButton(QWidget *header, const char *objectName, const char *iconPath,
                              const QString &toolTip)
{
    auto *button = new QToolButton(header);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setIcon(QIcon(QString::fromLatin1(iconPath)));
    button->setIconSize(QSize(17, 17));
    button->setFixedSize(28, 32);
    button->setToolTip(toolText(toolTip));
    return button;
}

QCheckBox *makeCheckBox(const char *objectName, const QString &text, bool checked, QWidget *parent)
{
    auto *box = new QCheckBox(toolText(text), parent);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setChecked(checked);
    return box;
}

QComboBox *makeComboBox(const char *objectName, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(objectName));
    return combo;
}

// A row label and a combo box of looked-up items, the first current, added to `row`.
QComboBox *addLabelledChoice(QHBoxLayout *row, const QString &label, const char *objectName,
                             const QStringList &items)
{
    QWidget *parent = row->parentWidget();
    row->addWidget(new QLabel(toolText(label), parent));
    QComboBox *combo = makeComboBox(objectName, parent);
    for (const QString &item : items)
        combo->addItem(toolText(item));
    combo->setCurrentIndex(0);
    row->addWidget(combo);
    return combo;
}

// Runs a request handler when it is set.
void runHandler(const IntegratedToolPage::RequestHandler &handler)
{
    if (handler)
        handler();
}

} // namespace

QWidget *IntegratedToolPage::buildHeader(bool showHeaderButtons)
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("standaloneToolPageHeader"));
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 0, 12, 0);
    layout->setSpacing(5);

    auto *title = new QLabel(IntegratedTools::toolDisplayTitle(tool), header);
    title->setObjectName(QStringLiteral("toolTitle"));
    layout->addWidget(title);
    layout->addStretch(1);

    if (showHeaderButtons) {
        auto *settings = makeHeaderButton(header, "standaloneToolSettingsButton", settingsIconPath,
                                          QStringLiteral("设置"));
        auto *help = makeHeaderButton(header, "standaloneToolHelpButton", helpIconPath,
                                      QStringLiteral("帮助"));
        layout->addWidget(settings);
        layout->addWidget(help);
        connect(settings, &QToolButton::clicked, this,
                [this] { runHandler(settingsRequestHandler); });
        connect(help, &QToolButton::clicked, this, [this] { runHandler(helpRequestHandler); });
    }
    return header;
}

void IntegratedToolPage::buildBody(QWidget *body)
{
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->setSpacing(7);

    buildActionRow(layout, body);

    auto *options = new QHBoxLayout;
    options->setSpacing(8);
    layout->addLayout(options);
    buildOptionRow(options);

    if (tool == IntegratedTools::ImageResize)
        buildImageOutputRow(layout, body);
    buildFileList(layout);
    if (tool == IntegratedTools::LayerExport)
        buildLayerExportRows(layout, body);
    buildStatusRows(layout, body);
    buildLogSection(layout, body);
    buildStartRow(layout, body);
}

void IntegratedToolPage::buildActionRow(QVBoxLayout *layout, QWidget *body)
{
    auto *actionsSection = new QLabel(toolText(QStringLiteral("工具操作")), body);
    actionsSection->setObjectName(QStringLiteral("toolSection"));
    layout->addWidget(actionsSection);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(7);
    const QString chooseText = tool == IntegratedTools::ImageResize ? QStringLiteral("选择多个图片")
                                                                    : QStringLiteral("选择文件");
    auto *choose = makeActionButton(chooseText, this);
    choose->setObjectName(QStringLiteral("integratedToolChooseButton"));
    auto *chooseFoldersButton = makeActionButton(QStringLiteral("选择多个文件夹"), this);
    chooseFoldersButton->setObjectName(QStringLiteral("integratedToolChooseFoldersButton"));
    auto *clear = makeActionButton(QStringLiteral("清空列表"), this);
    auto *back = makeActionButton(QStringLiteral("返回文件管理"), this);
    back->setObjectName(QStringLiteral("integratedToolBackButton"));
    actions->addWidget(choose);
    actions->addWidget(chooseFoldersButton);
    actions->addWidget(clear);
    if (tool == IntegratedTools::LayerExport) {
        auto *remove = makeActionButton(QStringLiteral("移除选中项"), this);
        remove->setObjectName(QStringLiteral("layerRemoveSelected"));
        actions->addWidget(remove);
        actions->addStretch(1);
        layerSelectedCountLabel = new QLabel(toolText(QStringLiteral("已选 0 个 PSD / PSB")), body);
        layerSelectedCountLabel->setObjectName(QStringLiteral("layerSelectedCount"));
        actions->addWidget(layerSelectedCountLabel);
        actions->addSpacing(10);
        connect(remove, &QPushButton::clicked, this, [this] { removeSelectedFiles(); });
    } else {
        actions->addStretch(1);
    }
    actions->addWidget(back);
    layout->addLayout(actions);

    connect(choose, &QPushButton::clicked, this, [this] { chooseFiles(); });
    connect(chooseFoldersButton, &QPushButton::clicked, this, [this] { chooseFolders(); });
    connect(clear, &QPushButton::clicked, this, [this] { clearFileList(); });
    connect(back, &QPushButton::clicked, this, [this] { runHandler(closeRequestHandler); });
}

void IntegratedToolPage::buildOptionRow(QHBoxLayout *row)
{
    QWidget *parent = row->parentWidget();
    switch (tool) {
    case IntegratedTools::ImageResize: {
        imageSizeRuleCombo =
            addLabelledChoice(row, QStringLiteral("尺寸规则："), "imageSizeRule",
                              {QStringLiteral("4 的倍数"), QStringLiteral("偶数（2 的倍数）"),
                               QStringLiteral("2ⁿ（2 的幂）")});
        imageFillRuleCombo = addLabelledChoice(
            row, QStringLiteral("补边颜色："), "imageFillRule",
            {QStringLiteral("透明"), QStringLiteral("白色"), QStringLiteral("黑色")});
        imageCenteredBox = makeCheckBox("imageCentered", QStringLiteral("内容居中"), true, parent);
        imageOutputPngBox =
            makeCheckBox("imageOutputPng", QStringLiteral("统一输出无损 PNG"), false, parent);
        imageRecursiveBox =
            makeCheckBox("imageRecursive", QStringLiteral("文件夹含子目录"), true, parent);
        row->addWidget(imageCenteredBox);
        row->addWidget(imageOutputPngBox);
        row->addWidget(imageRecursiveBox);
        break;
    }
    case IntegratedTools::LayerExport: {
        auto *caption = new QLabel(
            toolText(QStringLiteral("已选文件列表：支持 PSD / PSB，也可直接拖入文件或文件夹")),
            parent);
        caption->setObjectName(QStringLiteral("layerSelectedLabel"));
        row->addWidget(caption);
        break;
    }
    default: {
        // The slimming page; also any value the catalogue does not know, which it treats as a
        // PSD/PSB tool.
        deepCleanBox =
            makeCheckBox("psdDeepClean", QStringLiteral("深度清理嵌入式 PSD/PSB 智能对象（较慢）"),
                         false, parent);
        deepCleanBox->setToolTip(deepCleanBox->text());
        row->addWidget(deepCleanBox);
        // What a run would remove depends on the option: the figures are taken again.
        connect(deepCleanBox, &QCheckBox::toggled, this, [this] { rescanAll(); });
        // The note wraps when the window is narrow (it is long in several languages), and its
        // tool tip holds the whole text.
        auto *note = new QLabel(
            toolText(QStringLiteral(
                "内置离线安全处理，不启动 Adobe Photoshop；保存前后自动校验画布与图层结构。")),
            parent);
        note->setWordWrap(true);
        note->setToolTip(note->text());
        note->setMinimumWidth(120);
        note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(note, 1);
        return;
    }
    }
    row->addStretch(1);
}

QLineEdit *IntegratedToolPage::buildOutputFolderRow(QVBoxLayout *layout, QWidget *body,
                                                    const OutputFolderRow &row)
{
    auto *output = new QHBoxLayout;
    if (row.spacing >= 0)
        output->setSpacing(row.spacing);
    output->addWidget(new QLabel(toolText(row.label), body));
    auto *edit = new QLineEdit(body);
    edit->setObjectName(QString::fromLatin1(row.objectName));
    edit->setPlaceholderText(toolText(row.placeholder));
    output->addWidget(edit, 1);
    auto *browse = makeActionButton(row.browseText, this);
    auto *restore = makeActionButton(row.restoreText, this);
    output->addWidget(browse);
    output->addWidget(restore);
    layout->addLayout(output);
    connect(browse, &QPushButton::clicked, this,
            [this, edit, title = row.dialogTitle] { chooseOutputFolder(edit, title); });
    connect(restore, &QPushButton::clicked, edit, &QLineEdit::clear);
    return edit;
}

void IntegratedToolPage::buildImageOutputRow(QVBoxLayout *layout, QWidget *body)
{
    imageOutputEdit = buildOutputFolderRow(
        layout, body,
        {"imageOutputDirectory", QStringLiteral("输出目录（留空＝原位置替换）："),
         QStringLiteral("留空时直接替换原文件"), QStringLiteral("浏览"),
         QStringLiteral("恢复原位置替换"), QStringLiteral("选择输出目录"), -1});
}

void IntegratedToolPage::buildFileList(QVBoxLayout *layout)
{
    fileList = new ToolDropTree(this);
    fileList->setObjectName(QStringLiteral("integratedToolDropList"));
    fileList->setAlternatingRowColors(true);
    // Every row is one line high. Said so, the view finds a row's place by multiplying instead
    // of adding up the heights of every row above it, which for each changed cell of a long
    // list (a scan's figures) was most of the window's work.
    fileList->setUniformRowHeights(true);
    QStringList headers {toolText(QStringLiteral("文件名")), toolText(QStringLiteral("所在位置")),
                         toolText(QStringLiteral("大小")), toolText(QStringLiteral("状态"))};
    // The slimming page shows what a run would give back, before the status.
    const bool removableColumn =
        tool != IntegratedTools::LayerExport && tool != IntegratedTools::ImageResize;
    if (removableColumn)
        headers.append(toolText(QStringLiteral("可释放")));
    fileList->setColumnCount(int(headers.size()));
    fileList->setHeaderLabels(headers);
    QHeaderView *columns = fileList->header();
    columns->setStretchLastSection(false);
    // Columns sized to their contents would measure the text of every row on every change of
    // a cell, which in a long list is most of the window's work: the name and size columns are
    // fitted once after rows are added (fitColumns), the status column is as wide as its widest
    // text, and all of them can be dragged.
    columns->setResizeContentsPrecision(256);
    columns->setSectionResizeMode(NameColumn, QHeaderView::Interactive);
    columns->setSectionResizeMode(LocationColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(SizeColumn, QHeaderView::Interactive);
    columns->setSectionResizeMode(StatusColumn, QHeaderView::Interactive);
    {
        int statusWidth = columns->sectionSizeHint(StatusColumn);
        const QFontMetrics metrics(fileList->font());
        for (const char16_t *status : {u"等待处理", u"已完成", u"失败", u"无需清理",
                                       u"已结束，详见日志", u"未开始", u"已传递", u"等待导出"})
            statusWidth = std::max(statusWidth, metrics.horizontalAdvance(toolText(
                                                    QString::fromUtf16(status))) + 24);
        columns->resizeSection(StatusColumn, statusWidth);
    }
    if (removableColumn) {
        // A reason can be long: the column keeps a width of its own and elides it; the whole
        // reason is the cell's tool tip.
        columns->setSectionResizeMode(RemovableColumn, QHeaderView::Interactive);
        columns->resizeSection(RemovableColumn, 120);
        columns->moveSection(columns->visualIndex(RemovableColumn), SizeColumn + 1);
        fileList->headerItem()->setToolTip(
            RemovableColumn,
            toolText(QStringLiteral("一次瘦身可释放的空间。在支持共享数据块的文件系统上，"
                                    "实际节省可能少一个数据块。")));
    }
    // Clicking a column header sorts by it; until then the rows keep the order they were added
    // in. The run takes the documents in the order of the rows.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    fileList->setSortingEnabled(true);
    connect(fileList->model(), &QAbstractItemModel::layoutChanged, this,
            [this] { takePathOrderFromRows(); });
    sortTimer = new QTimer(this);
    sortTimer->setSingleShot(true);
    connect(sortTimer, &QTimer::timeout, this, [this] { settleRowOrder(); });
    // A click on the header while a sort is held back sorts at once, by the column clicked.
    connect(columns, &QHeaderView::sortIndicatorChanged, this, [this] {
        if (sortHeld)
            settleRowOrder();
    });
    layout->addWidget(fileList, 6);
}

void IntegratedToolPage::buildLayerExportRows(QVBoxLayout *layout, QWidget *body)
{
    layerOutputEdit = buildOutputFolderRow(layout, body,
                                           {"layerOutputDirectory", QStringLiteral("输出位置："),
                                            QStringLiteral("自动：在 PSD/PSB 旁创建同名文件夹"),
                                            QStringLiteral("浏览..."), QStringLiteral("恢复默认"),
                                            QStringLiteral("选择输出文件夹"), 8});

    auto *trim = new QHBoxLayout;
    trim->setSpacing(8);
    layerTrimBox =
        makeCheckBox("layerTrimTransparency", QStringLiteral("裁切透明像素"), true, body);
    layerTrimBox->setToolTip(
        toolText(QStringLiteral("取消后，每个 PNG 保持原 PSD/PSB 的完整画布尺寸和图层坐标")));
    auto *sizingLabel = new QLabel(toolText(QStringLiteral("补边尺寸：")), body);
    layerSizingCombo = makeComboBox("layerSizingMode", body);
    layerSizingCombo->addItem(toolText(QStringLiteral("无规则（只裁切，不扩图）")),
                              QStringLiteral("none"));
    layerSizingCombo->addItem(toolText(QStringLiteral("4 的倍数")), QStringLiteral("multiple4"));
    layerSizingCombo->addItem(toolText(QStringLiteral("偶数（2 的倍数）")), QStringLiteral("even"));
    layerSizingCombo->addItem(toolText(QStringLiteral("2ⁿ")), QStringLiteral("power2"));
    layerSizingCombo->setCurrentIndex(1);
    trim->addWidget(layerTrimBox);
    trim->addSpacing(12);
    trim->addWidget(sizingLabel);
    trim->addWidget(layerSizingCombo);
    trim->addStretch(1);
    layout->addLayout(trim);
    // Padding only applies to trimmed layers.
    QComboBox *sizing = layerSizingCombo;
    connect(layerTrimBox, &QCheckBox::toggled, this, [sizingLabel, sizing](bool checked) {
        sizingLabel->setEnabled(checked);
        sizing->setEnabled(checked);
    });
}

void IntegratedToolPage::buildStatusRows(QVBoxLayout *layout, QWidget *body)
{
    auto *status = new QHBoxLayout;
    countsLabel = new QLabel(body);
    status->addWidget(countsLabel);
    if (tool != IntegratedTools::ImageResize) {
        status->addSpacing(14);
        elapsedLabel = new QLabel(toolText(QStringLiteral("已用时间：00:00:00")), body);
        status->addWidget(elapsedLabel);
        status->addSpacing(10);
        remainingLabel = new QLabel(toolText(QStringLiteral("剩余时间：--:--:--")), body);
        status->addWidget(remainingLabel);
    }
    status->addStretch(1);
    layout->addLayout(status);
    // The status names documents ("… picture: poster_05.psd"): beside the counts line, which
    // grows with the list's figures, it would be cut off at the window's usual width, so it has
    // a line of its own. It never widens the window: a longer text is cut, and its whole text is
    // the tool tip.
    statusLabel = new QLabel(toolText(QStringLiteral("就绪")), body);
    // Shows worker texts, which may hold file names with '<': never as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(statusLabel);

    progressBar = new QProgressBar(body);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    layout->addWidget(progressBar);
}

void IntegratedToolPage::buildLogSection(QVBoxLayout *layout, QWidget *body)
{
    auto *logHeader = new QHBoxLayout;
    auto *logSection = new QLabel(toolText(QStringLiteral("运行日志")), body);
    logSection->setObjectName(QStringLiteral("toolSection"));
    logHeader->addWidget(logSection);
    logHeader->addStretch(1);
    if (tool == IntegratedTools::LayerExport) {
        auto *clearLog = makeActionButton(QStringLiteral("清理处理日志"), this);
        clearLog->setObjectName(QStringLiteral("layerClearLog"));
        logHeader->addWidget(clearLog);
        connect(clearLog, &QPushButton::clicked, this, [this] { logView->clear(); });
    }
    layout->addLayout(logHeader);

    logView = new QPlainTextEdit(body);
    logView->setObjectName(QStringLiteral("integratedToolLog"));
    logView->setReadOnly(true);
    // Lines are only ever appended by the program: an undo history of them would only grow.
    logView->setUndoRedoEnabled(false);
    logView->setMaximumHeight(78);
    layout->addWidget(logView);
}

void IntegratedToolPage::buildStartRow(QVBoxLayout *layout, QWidget *body)
{
    auto *start = new QHBoxLayout;
    start->addStretch(1);
    startButton =
        makeActionButton(tool == IntegratedTools::LayerExport ? QStringLiteral("开始导出")
                                                              : QStringLiteral("开始处理"),
                         this);
    startButton->setObjectName(QStringLiteral("toolStart"));
    startButton->setFixedSize(256, 44);
    start->addWidget(startButton);
    start->addStretch(1);
    layout->addLayout(start);
    connect(startButton, &QPushButton::clicked, this, [this] { startProcessing(); });

    auto *credit = new QLabel(toolText(toolCreditSource()), body);
    credit->setObjectName(QStringLiteral("toolCredit"));
    credit->setAlignment(Qt::AlignCenter);
    credit->setMinimumHeight(18);
    layout->addWidget(credit);
}

void IntegratedToolPage::connectFileList()
{
    fileList->pathsDropped = [this](const QStringList &paths) { addPaths(paths, true); };
    fileList->deletePressed = [this] { deleteSelectedRows(); };
}
