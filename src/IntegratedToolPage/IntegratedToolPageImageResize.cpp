// The image-resize launcher: starts the image-resize program detached with the page's options
// and the file list on its command line, and does not follow it any further.

#include "IntegratedToolPage.h"

#include "Localisation.h"
#include "PageTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>

// Turns the page's option controls and selectedPaths into one command line and hands it to a
// separate process. launchImageResize shows a busy bar, logs the file count, takes the arguments
// from imageResizeArguments and starts the program detached. The result it shows therefore covers
// the start alone, not the processing of the images. Rule, fill and centring are always passed,
// the optional switches follow, and the paths come last behind --start.
QStringList IntegratedToolPage::imageResizeArguments() const
{
    // Options the page lacks give the image-resize program's defaults.
    const auto isChecked = [](const QCheckBox *box) { return box && box->isChecked(); };
    QStringList arguments;
    // A missing combo box gives -1 and lands in the default branch, as index 0 does; index 2 gives
    // "--rule power2". The cases depend on the order of the combo's entries.
    switch (imageSizeRuleCombo ? imageSizeRuleCombo->currentIndex() : -1) {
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
    switch (imageFillRuleCombo ? imageFillRuleCombo->currentIndex() : -1) {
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
    arguments << (isChecked(imageCenteredBox) ? QStringLiteral("--centered")
                                              : QStringLiteral("--no-centered"));
    if (isChecked(imageOutputPngBox))
        arguments << QStringLiteral("--png");
    if (isChecked(imageRecursiveBox))
        arguments << QStringLiteral("--recursive");
    if (imageOutputEdit) {
        // A folder of blanks only trims to empty and leaves the option out.
        const QString folder = imageOutputEdit->text().trimmed();
        if (!folder.isEmpty())
            arguments << QStringLiteral("--output-dir") << folder;
    }
    // Each path becomes an argument of its own, so spaces in it need no quoting.
    if (!selectedPaths.isEmpty())
        arguments << QStringLiteral("--start") << selectedPaths;
    return arguments;
}

void IntegratedToolPage::launchImageResize()
{
    // An empty range makes the bar a busy indicator; both outcomes below must set 0 to 100 again
    // to end it.
    progressBar->setRange(0, 0);
    statusLabel->setText(toolText(QStringLiteral("正在启动…")));
    appendLog(toolText(QStringLiteral("[%1] 启动 %2，传递 %3 个文件。"))
                  .arg(PageTexts::currentTimeText(), IntegratedTools::toolDisplayTitle(tool),
                       QString::number(selectedPaths.size())));

    const QStringList arguments = imageResizeArguments();
    const QString program = IntegratedTools::helperExecutablePath(IntegratedTools::ImageResize);
    if (QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath())) {
        progressBar->setRange(0, 100);
        progressBar->setValue(100);
        statusLabel->setText(toolText(QStringLiteral("已启动")));
        setAllFileStatuses(toolText(QStringLiteral("已传递")));
        return;
    }

    // The rows keep their status here. The message box blocks until closed, so the page shows the
    // failure first.
    const QString error = toolText(QStringLiteral("无法启动Corvane进程。"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    statusLabel->setText(toolText(QStringLiteral("启动失败")));
    appendLog(toolText(QStringLiteral("失败：%1")).arg(error));
    QMessageBox::warning(this, toolText(QStringLiteral("无法启动工具")), error);
}
