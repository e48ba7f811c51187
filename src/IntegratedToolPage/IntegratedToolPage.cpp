#include "IntegratedToolPage.h"

#include "BackgroundScanner.h"
#include "LayerExportRunner.h"
#include "Localisation.h"
#include "PageTimingProbe.h"
#include "SlimmingBatchRunner.h"
#include "Theme.h"
#include "ToolDropTree.h"
#include "protocol/jobwriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using IntegratedTools::Tool;

IntegratedToolPage::IntegratedToolPage(Tool tool, QWidget *parent, bool showHeaderButtons)
    : QWidget(parent), tool(tool)
{
    setObjectName(IntegratedTools::toolKey(tool) + QStringLiteral("UnifiedPage"));
    applyPageStyle();

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    root->addWidget(buildHeader(showHeaderButtons), 0);

    auto *body = new QWidget(this);
    buildBody(body);
    root->addWidget(body, 1);

    connectFileList();

    tickTimer = new QTimer(this);
    tickTimer->setInterval(500);
    connect(tickTimer, &QTimer::timeout, this, [this] { updateElapsedTime(); });
    progressTimer = new QTimer(this);
    progressTimer->setSingleShot(true);
    connect(progressTimer, &QTimer::timeout, this, [this] { showHeldProgress(); });

    // The slimming runner also serves any tool value the catalogue does not know, which it
    // treats as a PSD/PSB tool.
    if (tool == IntegratedTools::LayerExport)
        runner = new LayerExportRunner(*this);
    else if (tool != IntegratedTools::ImageResize) {
        runner = new SlimmingBatchRunner(*this);
        scanner = new BackgroundScanner(*this);
        timingProbe = PageTimingProbe::createFor(*this, [this] { startProcessing(); });
    }

    showSummary();
}

IntegratedToolPage::~IntegratedToolPage()
{
    // The runner goes first, while the page's widgets still exist: it waits for a running
    // worker to end its batch (see ~WorkerRunner). A scan is simply ended.
    delete scanner;
    scanner = nullptr;
    delete runner;
    runner = nullptr;
}

void IntegratedToolPage::applyPageStyle()
{
    // The light sheet is kept in a property so that a later theme change can derive the sheet
    // again from it rather than from an already themed one.
    setStyleSheet(toolPageStyleSheet());
    setProperty(themeBaseStyleProperty, styleSheet());
    setStyleSheet(themeStyleSheet(styleSheet(), isDarkTheme()));
}

void IntegratedToolPage::setCloseRequestHandler(RequestHandler handler)
{
    closeRequestHandler = std::move(handler);
}

void IntegratedToolPage::setSettingsRequestHandler(RequestHandler handler)
{
    settingsRequestHandler = std::move(handler);
}

void IntegratedToolPage::setHelpRequestHandler(RequestHandler handler)
{
    helpRequestHandler = std::move(handler);
}

void IntegratedToolPage::setRunning(bool running)
{
    runInProgress = running;
    startButton->setEnabled(!running);
    fileList->setEnabled(!running);
    // The button says that a run is in progress; the style sheet greys it out while disabled.
    startButton->setText(toolText(running ? QStringLiteral("正在处理…")
                                      : tool == IntegratedTools::LayerExport
                                      ? QStringLiteral("开始导出")
                                      : QStringLiteral("开始处理")));
    setProperty("runInProgress", running);
}

bool IntegratedToolPage::isRunning() const
{
    return runInProgress;
}

void IntegratedToolPage::startProcessing()
{
    if (runner)
        runner->start();
    else
        launchImageResize();
}

bool IntegratedToolPage::deepCleanChecked() const
{
    return deepCleanBox && deepCleanBox->isChecked();
}

void IntegratedToolPage::applyLayerExportOptions(Protocol::LayerExportJob *job) const
{
    if (layerOutputEdit)
        job->output = layerOutputEdit->text().trimmed();
    if (layerTrimBox)
        job->trimTransparency = layerTrimBox->isChecked();
    if (layerSizingCombo)
        job->sizingMode = layerSizingCombo->currentData().toString();
}

void IntegratedToolPage::chooseOutputFolder(QLineEdit *edit, const QString &title)
{
    const QString folder = QFileDialog::getExistingDirectory(this, toolText(title), QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        edit->setText(QDir::toNativeSeparators(folder));
}
