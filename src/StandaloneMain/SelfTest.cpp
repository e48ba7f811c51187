/*
 * Builds the tool page in five languages by writing each one to the real settings, checks the
 * page, then restores the stored language and checks the worker file. Nothing returns early
 * between the first write and the restore, so a failed page does not leave a test language behind.
 */
#include "SelfTest.h"

#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "StartupExitCodes.h"

#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QToolButton>

namespace {

const QString languageKey = QStringLiteral("general/language");

bool pageLooksRight(const IntegratedToolPage &page, IntegratedTools::Tool tool)
{
    // A missing title yields null, and the && chain then stops before text() is called.
    const QLabel *title = page.findChild<QLabel *>(QStringLiteral("toolTitle"));
    return title && title->text() == IntegratedTools::toolDisplayTitle(tool)
        && page.findChild<QToolButton *>(QStringLiteral("standaloneToolSettingsButton"))
        && page.findChild<QToolButton *>(QStringLiteral("standaloneToolHelpButton"));
}

} // namespace

int runStandaloneSelfTest(IntegratedTools::Tool tool)
{
    const QString helperPath = IntegratedTools::helperExecutablePath(tool);

    QVariant storedLanguage;
    // Presence is kept apart from the value, so that a key which did not exist is removed again
    // instead of being written back as an invalid value.
    bool languageWasStored = false;
    {
        const QSettings settings;
        languageWasStored = settings.contains(languageKey);
        storedLanguage = settings.value(languageKey);
    }

    bool passed = true;
    const QStringList languages = {QStringLiteral("zh_CN"), QStringLiteral("zh_TW"),
                                   QStringLiteral("ja_JP"), QStringLiteral("ko_KR"),
                                   QStringLiteral("en_US")};
    for (const QString &language : languages) {
        {
            // The inner scope destroys the settings object, which flushes the value before the
            // change is announced and the page is built.
            QSettings settings;
            settings.setValue(languageKey, language);
        }
        languageSettingChanged();
        // Every language is built, even after a failure, so each page is exercised once.
        const IntegratedToolPage page(tool, nullptr, true);
        if (passed)
            passed = pageLooksRight(page, tool);
    }

    {
        QSettings settings;
        if (languageWasStored)
            settings.setValue(languageKey, storedLanguage);
        else
            settings.remove(languageKey);
    }
    languageSettingChanged();

    const QFileInfo helper(helperPath);
    // An empty path, a folder or a zero-length file all count as a missing worker.
    const bool helperReady = !helperPath.isEmpty() && helper.isFile() && helper.size() > 0;
    return helperReady && passed ? 0 : StartupExitCodes::SelfTestFailed;
}
