// The image-resize launcher: starts the image-resize program detached with the page's options
// and the file list on its command line, and does not follow it any further.

#include "IntegratedToolPage.h"

#include "Localisation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>

namespace {

// The item index of a combo box; -1 when the page has no such control.
int comboIndex(const QWidget *page, const char *objectName)
{
    const auto *combo = page->findChild<QComboBox *>(QString::fromLatin1(objectName));
    return combo ? combo->currentIndex() : -1;
}

// Checked state of a check box; false when the page has no such control.
bool isChecked(const QWidget *page, const char *objectName)
{
    const auto *box = page->findChild<QCheckBox *>(QString::fromLatin1(objectName));
    return box && box->isChecked();
}

} // namespace

void IntegratedToolPage::launchImageResize()
{
    progressBar->setRange(0, 0);
    statusLabel->setText(toolText(QStringLiteral("正在启动…")));
    appendLog(toolText(QStringLiteral("[%1] 启动 %2，传递 %3 个文件。"))
                  .arg(currentTimeText(), IntegratedTools::toolDisplayTitle(tool),
                       QString::number(selectedPaths.size())));

    QStringList arguments;
    switch (comboIndex(this, "imageSizeRule")) {
    case 1:
        arguments << QStringLiteral("--rule") << QStringLiteral("even");
        break;
    case 2:
        arguments << QStringLiteral("--rule") << QStringLiteral("power2");
        break;
    default:
        arguments << QStringLiteral("--rule") << QStringLiteral("multiple4");
        break;
    }
    switch (comboIndex(this, "imageFillRule")) {
    case 1:
        arguments << QStringLiteral("--fill") << QStringLiteral("white");
        break;
    case 2:
        arguments << QStringLiteral("--fill") << QStringLiteral("black");
        break;
    default:
        arguments << QStringLiteral("--fill") << QStringLiteral("transparent");
        break;
    }
    arguments << (isChecked(this, "imageCentered") ? QStringLiteral("--centered")
                                                   : QStringLiteral("--no-centered"));
    if (isChecked(this, "imageOutputPng"))
        arguments << QStringLiteral("--png");
    if (isChecked(this, "imageRecursive"))
        arguments << QStringLiteral("--recursive");
    if (const auto *output = findChild<QLineEdit *>(QStringLiteral("imageOutputDirectory"))) {
        const QString folder = output->text().trimmed();
        if (!folder.isEmpty())
            arguments << QStringLiteral("--output-dir") << folder;
    }
    if (!selectedPaths.isEmpty())
        arguments << QStringLiteral("--start") << selectedPaths;

    const QString program = IntegratedTools::helperExecutablePath(IntegratedTools::ImageResize);
    if (QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath())) {
        progressBar->setRange(0, 100);
        progressBar->setValue(100);
        statusLabel->setText(toolText(QStringLiteral("已启动")));
        setAllFileStatuses(toolText(QStringLiteral("已传递")));
        return;
    }

    const QString error = toolText(QStringLiteral("无法启动Corvane进程。"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    statusLabel->setText(toolText(QStringLiteral("启动失败")));
    appendLog(toolText(QStringLiteral("失败：%1")).arg(error));
    QMessageBox::warning(this, toolText(QStringLiteral("无法启动工具")), error);
}
