#include "StandaloneToolWindow.h"

#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "SlimmingBatchRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QVBoxLayout>

namespace {

const char languageKey[] = "general/language";

// The languages offered, each named in its own language (so the names are not looked up).
struct InterfaceLanguage
{
    const char *name;
    const char *code;
};

constexpr InterfaceLanguage interfaceLanguages[] = {
    {"简体中文", "zh_CN"}, {"繁體中文", "zh_TW"}, {"日本語", "ja_JP"},
    {"한국어", "ko_KR"},   {"English", "en_US"},
};

} // namespace

void StandaloneToolWindow::showSettingsDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(toolText(QStringLiteral("工具设置")));
    dialog.setMinimumWidth(430);

    auto *layout = new QVBoxLayout(&dialog);
    auto *title = new QLabel(IntegratedTools::toolDisplayTitle(tool), &dialog);
    title->setStyleSheet(QStringLiteral("font-size:14pt; font-weight:700; color:#172b4d;"));
    layout->addWidget(title);

    auto *form = new QFormLayout;
    auto *languages = new QComboBox(&dialog);
    for (const InterfaceLanguage &language : interfaceLanguages)
        languages->addItem(QString::fromUtf8(language.name), QString::fromLatin1(language.code));
    form->addRow(toolText(QStringLiteral("界面语言：")), languages);
    // The slimming tool's own setting, off until chosen; the runner reads it for every batch.
    QCheckBox *keepDates = nullptr;
    const bool keptDates =
        QSettings().value(QLatin1String(keepModificationDatesKey), false).toBool();
    if (tool == IntegratedTools::PsdSlim) {
        keepDates = new QCheckBox(toolText(QStringLiteral("保留修改日期")), &dialog);
        keepDates->setObjectName(QStringLiteral("keepModificationDates"));
        keepDates->setToolTip(toolText(QStringLiteral(
            "瘦身后的文档保留原来的修改日期（在 Windows 上还保留创建日期），如同未被改写。")));
        keepDates->setChecked(keptDates);
        form->addRow(QString(), keepDates);
    }
    layout->addLayout(form);

    // A restart during a run would leave the batch running out of sight in the ending process
    // while the new window lists the same documents; so a language chosen now only applies at
    // the next start.
    if (page && page->isRunning()) {
        auto *deferred = new QLabel(
            toolText(QStringLiteral("正在处理文件：所选语言会保存，并在下次启动程序时生效。")),
            &dialog);
        deferred->setObjectName(QStringLiteral("languageAppliesAtNextStart"));
        deferred->setWordWrap(true);
        deferred->setStyleSheet(QStringLiteral("color:#8a5a00;"));
        layout->addWidget(deferred);
    }
    layout->addStretch(1);

    auto *version = new QLabel(
        toolText(QStringLiteral("版本号：%1")).arg(QCoreApplication::applicationVersion()),
        &dialog);
    version->setStyleSheet(QStringLiteral("color:#6b7788; padding-top:12px;"));
    layout->addWidget(version);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The language the page speaks: the stored one, or the system's while none is stored, which
    // OK then leaves unstored unless another is chosen. An unknown stored value selects the first
    // language; OK then stores it, as it differs.
    const QString current = languageCode();
    languages->setCurrentIndex(qMax(0, languages->findData(current)));

    if (dialog.exec() != QDialog::Accepted)
        return;
    // Stored only when changed, so that OK on an unchanged dialog writes nothing.
    if (keepDates && keepDates->isChecked() != keptDates) {
        QSettings settings;
        settings.setValue(QLatin1String(keepModificationDatesKey), keepDates->isChecked());
        settings.sync();
    }
    const QString chosen = languages->currentData().toString();
    if (chosen == current)
        return;

    {
        QSettings settings;
        settings.setValue(QLatin1String(languageKey), chosen);
        settings.sync();
    }
    languageSettingChanged();

    // Checked again now: the run may have ended while the dialog was open. During a run the
    // language stays stored for the next start (the dialog said so) and nothing restarts.
    if (page && page->isRunning())
        return;

    // The running interface is not relabelled: the program starts again in the new language.
    // The window is closed (and its geometry saved) before the new process starts, so that
    // this process writes the settings store no more once the new one may be reading it. A
    // late write would also undo, on platforms with case-sensitive keys, the start-up repair
    // of the section that holds the language (see SettingsStore). Closing also releases the
    // instance (see closeEvent), so that the new process becomes the first instance instead of
    // handing its paths to this ending one.
    close();

    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // The outcome is not checked: if the start fails, the new language applies at the next start.
    if (startDetached)
        startDetached(program, arguments);
    else
        QProcess::startDetached(program, arguments);

    QCoreApplication::quit();
}
