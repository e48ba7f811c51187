/*
 * Checks a tool's standalone window from the outside: its title, its size, the geometry it saves
 * and the paths it hands to its page. The settings are redirected once to an INI file in a
 * temporary folder; that file is deleted before each test row, so a row begins as a first start.
 * Each test then builds a window for PsdSlim and reads either the window or the page that is its
 * central widget. A stored value a test depends on has to be written before the window is
 * constructed.
 */
#include "StandaloneToolWindow.h"

#include "IntegratedToolPage.h"
#include "Localisation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using IntegratedTools::PsdSlim;

class StandaloneToolWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void titleFollowsLanguageOfConstruction_data();
    void titleFollowsLanguageOfConstruction();
    void firstStartUsesDefaultSize();
    void geometryIsSavedOnCloseAndRestored_data();
    void geometryIsSavedOnCloseAndRestored();
    void unreadableGeometryKeepsDefaultSize();
    void addPathsReachesPageRecursively();
    void addPathsWithEmptyListChangesNothing();

private:
    QTemporaryDir settingsFolder;
    QTemporaryDir files;
    // QSettings puts a user-scope INI file at path/organisation/application.ini, so this path must
    // match the names set in initTestCase. If they differ, init deletes nothing and rows see each
    // other's settings.
    QString settingsFile() const;
};

QString StandaloneToolWindowTest::settingsFile() const
{
    return settingsFolder.filePath(QStringLiteral("Folivra/Folivra.ini"));
}

void StandaloneToolWindowTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    QVERIFY(files.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    // The tests use QSettings without arguments, which takes this default format. Without it they
    // would open the platform's native store, which the path set below does not redirect.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
}

void StandaloneToolWindowTest::init()
{
    QFile::remove(settingsFile());
    // Deleting the file does not reach a language that was already read; this call makes the next
    // lookup read the settings again.
    languageSettingChanged();
}

void StandaloneToolWindowTest::titleFollowsLanguageOfConstruction_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("no language stored") << QString();
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN");
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP");
    QTest::newRow("en_US") << QStringLiteral("en_US");
}

void StandaloneToolWindowTest::titleFollowsLanguageOfConstruction()
{
    QFETCH(QString, language);
    // The row without a language writes nothing, so the key stays absent instead of holding an
    // empty string.
    if (!language.isEmpty())
        QSettings().setValue(QStringLiteral("general/language"), language);
    languageSettingChanged();

    StandaloneToolWindow window(PsdSlim);
    // The tool's title is its name in every language.
    const QString expected = QStringLiteral("Pellwick");
    QCOMPARE(window.windowTitle(), expected);
    QCOMPARE(window.objectName(), QStringLiteral("standaloneToolWindow"));
    QVERIFY(dynamic_cast<IntegratedToolPage *>(window.centralWidget()));

    // The title is fixed at construction; a later language change does not relabel it.
    QSettings().setValue(QStringLiteral("general/language"), QStringLiteral("ko_KR"));
    languageSettingChanged();
    QCOMPARE(window.windowTitle(), expected);
}

void StandaloneToolWindowTest::firstStartUsesDefaultSize()
{
    StandaloneToolWindow window(PsdSlim);
    QCOMPARE(window.size(), QSize(1180, 790));
    QCOMPARE(window.minimumSize(), QSize(820, 600));
    // Asks for less than the minimum in both directions: 300 becomes 820 and 200 becomes 600.
    window.resize(300, 200);
    QCOMPARE(window.size(), QSize(820, 600));
}

void StandaloneToolWindowTest::geometryIsSavedOnCloseAndRestored_data()
{
    QTest::addColumn<bool>("throughBackButton");
    QTest::newRow("window close") << false;
    QTest::newRow("page back button") << true;
}

void StandaloneToolWindowTest::geometryIsSavedOnCloseAndRestored()
{
    QFETCH(bool, throughBackButton);
    const QString key = QStringLiteral("standaloneTools/zuv-evir/geometry");
    QCOMPARE(StandaloneToolWindow::geometrySettingsKey(PsdSlim), key);

    // Differs from the default 1180 x 790 and exceeds the minimum 820 x 600, so a match later can
    // come neither from the default nor from clamping.
    const QRect placed(140, 90, 1000, 700);
    {
        StandaloneToolWindow window(PsdSlim);
        int releases = 0;
        window.releaseInstance = [&releases] { ++releases; };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(placed);
        // The window system may apply a geometry with a delay, so this polls instead of comparing
        // once.
        QTRY_COMPARE(window.geometry(), placed);
        // Showing and moving the window store nothing, so the value found further down was written
        // by closing.
        QVERIFY(!QSettings().contains(key));

        if (throughBackButton) {
            auto *back = window.findChild<QPushButton *>(QStringLiteral("integratedToolBackButton"));
            QVERIFY(back);
            back->click();
        } else {
            QVERIFY(window.close());
        }
        QVERIFY(!window.isVisible());
        // However it closes, the window gives up the single-instance role at once.
        QCOMPARE(releases, 1);
    }

    // Stored per tool key as an opaque byte array; other tools' keys stay untouched.
    QSettings settings;
    QVERIFY(!settings.value(key).toByteArray().isEmpty());
    QVERIFY(!settings.contains(StandaloneToolWindow::geometrySettingsKey(IntegratedTools::ImageResize)));

    StandaloneToolWindow again(PsdSlim);
    QCOMPARE(again.size(), placed.size());
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    // The position is compared only once the window is exposed, because the window system has a
    // say in it on show; the size is already right after construction.
    QCOMPARE(again.geometry(), placed);
}

void StandaloneToolWindowTest::unreadableGeometryKeepsDefaultSize()
{
    QSettings().setValue(StandaloneToolWindow::geometrySettingsKey(PsdSlim),
                         QByteArray("not a saved geometry"));
    StandaloneToolWindow window(PsdSlim);
    QCOMPARE(window.size(), QSize(1180, 790));
}

void StandaloneToolWindowTest::addPathsReachesPageRecursively()
{
    const QString root = files.filePath(QStringLiteral("drop"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/nested/deeper")));
    const QStringList documents = {root + QStringLiteral("/poster.psd"),
                                   root + QStringLiteral("/nested/deeper/banner.PSB")};
    // All three files get the same four bytes, so only their names set notes.txt apart. The
    // upper-case PSB suffix has to be accepted as well.
    for (const QString &name : documents + QStringList{root + QStringLiteral("/notes.txt")}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("8BPS");
    }

    StandaloneToolWindow window(PsdSlim);
    auto *page = dynamic_cast<IntegratedToolPage *>(window.centralWidget());
    QVERIFY(page);
    window.addPaths({root});

    QStringList listed = page->selectedPaths;
    // Both lists are sorted, so the order in which folders are walked does not matter.
    listed.sort();
    QStringList expected = documents;
    expected.sort();
    QCOMPARE(listed, expected);
}

void StandaloneToolWindowTest::addPathsWithEmptyListChangesNothing()
{
    StandaloneToolWindow window(PsdSlim);
    auto *page = dynamic_cast<IntegratedToolPage *>(window.centralWidget());
    QVERIFY(page);
    // Read from the page instead of spelled out, so the test holds in any language.
    const QString summary = page->countsLabel->text();
    window.addPaths({});
    QVERIFY(page->selectedPaths.isEmpty());
    QCOMPARE(page->countsLabel->text(), summary);
}

QTEST_MAIN(StandaloneToolWindowTest)
#include "tst_standalonetoolwindow.moc"
