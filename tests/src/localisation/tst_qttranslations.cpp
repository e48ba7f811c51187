// Qt's own texts in the interface language: the program carries Qt's translations for its five
// languages and installs the one of the stored language.

#include "Localisation.h"
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Runs one data-driven check per interface language: it compares the Qt translation resource named
// for the language, stores the language in the settings, signals the change, installs the
// translation and looks up two standard button texts. initTestCase has to run first, because it
// points QSettings at a temporary folder that lives as long as the test object, and each row that
// gets that far writes there. The rows share one process, so a row must replace the language and
// translator left by the one before it.
class TestQtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void standardButtonsInTheLanguage_data();
    void standardButtonsInTheLanguage();

private:
    QTemporaryDir settingsFolder;
};

void TestQtTranslations::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    QCoreApplication::setOrganizationName(QStringLiteral("FolivraTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_qttranslations"));
}

void TestQtTranslations::standardButtonsInTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("resource");
    QTest::newRow("zh_CN") << "zh_CN" << ":/qt-translations/qtbase_zh_CN.qm";
    QTest::newRow("zh_TW") << "zh_TW" << ":/qt-translations/qtbase_zh_TW.qm";
    QTest::newRow("ja_JP") << "ja_JP" << ":/qt-translations/qtbase_ja.qm";
    QTest::newRow("ko_KR") << "ko_KR" << ":/qt-translations/qtbase_ko.qm";
    QTest::newRow("en_US") << "en_US" << "";
}

void TestQtTranslations::standardButtonsInTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, resource);
    // Compared before the skip below, so a wrong resource name fails even in a build that carries
    // no translation files.
    QCOMPARE(qtTranslationResource(language), resource);
    if (!resource.isEmpty() && !QFile::exists(resource))
        QSKIP("this build carries no Qt translations (none were found when it was configured)");

    QSettings().setValue(QStringLiteral("general/language"), language);
    languageSettingChanged();
    QVERIFY(installQtTranslations());
    const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    // translate() returns the source text when no installed translator knows it. The en_US row
    // runs last, so a translator left over from an earlier language would show up here.
    if (resource.isEmpty()) {
        QCOMPARE(yes, QStringLiteral("&Yes"));
        QCOMPARE(cancel, QStringLiteral("Cancel"));
    } else {
        QVERIFY2(yes != QStringLiteral("&Yes"), qPrintable(yes));
        QVERIFY2(cancel != QStringLiteral("Cancel"), qPrintable(cancel));
    }
}

QTEST_GUILESS_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
