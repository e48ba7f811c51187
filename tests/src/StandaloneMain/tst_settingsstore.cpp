/*
 * Checks the settings store on real INI files: a value kept in the group "general" must be
 * readable under the same key after the repair, the repair must rewrite nothing but that section's
 * header, and the configured store must land in the expected folder. The repair cases take new
 * paths from one scratch folder, run repairGeneralSettingsSection() on them and read the result
 * back as raw bytes or through a new QSettings. The case about the folder changes process-wide
 * state (application names, default format, environment), and it is declared last, so it also runs
 * last.
 */
#include "SettingsStore.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Each case works on a file of its own: QSettings caches parsed files per path within a process,
// and only a path this process has never opened shows what the next start of the program reads.
class SettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void generalGroupSurvivesProcessBoundary();
    void repairTouchesOnlyTheGeneralHeader_data();
    void repairTouchesOnlyTheGeneralHeader();
    void missingFileStaysMissing();
    void storeFileLivesInOrganisationFolder();

private:
    QTemporaryDir scratch;
    int files = 0;
    // Gives a name and creates no file: s1.ini, s2.ini and so on, counted over the whole run.
    // missingFileStaysMissing() relies on the path being empty.
    QString freshPath() { return scratch.filePath(QStringLiteral("s%1.ini").arg(++files)); }
    // An absent key gives an invalid QVariant, which isValid() tells apart from a stored empty
    // string.
    static QVariant readFresh(const QString &path, const QString &key)
    {
        return QSettings(path, QSettings::IniFormat).value(key);
    }
};

void SettingsStoreTest::initTestCase()
{
    // When initTestCase() fails, QtTest runs none of the cases, so they need not check the folder
    // again.
    QVERIFY(scratch.isValid());
}

void SettingsStoreTest::generalGroupSurvivesProcessBoundary()
{
    const QString written = freshPath();
    {
        // The inner scope matters: QSettings writes its pending changes when it is destroyed, and
        // the copies below need the finished file.
        QSettings settings(written, QSettings::IniFormat);
        settings.setValue(QStringLiteral("general/language"), QStringLiteral("en_US"));
        // The explicit length 4 keeps the null byte from cutting the array short. The value shows
        // that binary data in another group survives the repair.
        settings.setValue(QStringLiteral("standaloneTools/zuv-evir/geometry"), QByteArray("\x01\x02\x00\xff", 4));
    }

    // What Qt wrote cannot be read back under the same key where keys are case-sensitive.
    const QString asWritten = freshPath();
    QVERIFY(QFile::copy(written, asWritten));
#ifndef Q_OS_WIN
    QVERIFY(!readFresh(asWritten, QStringLiteral("general/language")).isValid());
#endif

    const QString repaired = freshPath();
    QVERIFY(QFile::copy(written, repaired));
    QVERIFY(repairGeneralSettingsSection(repaired));
    QCOMPARE(readFresh(repaired, QStringLiteral("general/language")).toString(), QStringLiteral("en_US"));
    QCOMPARE(readFresh(repaired, QStringLiteral("standaloneTools/zuv-evir/geometry")).toByteArray(),
             QByteArray("\x01\x02\x00\xff", 4));
}

void SettingsStoreTest::repairTouchesOnlyTheGeneralHeader_data()
{
    // Both columns hold a whole file, so a row also pins down what must not move: in the first row
    // one letter changes, G to g.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("as Qt writes it") << QByteArray("[%General]\nlanguage=ja_JP\n")
                                     << QByteArray("[%general]\nlanguage=ja_JP\n");
    QTest::newRow("windows line ends")
        << QByteArray("[standaloneTools]\r\nzuv-evir\\geometry=@ByteArray(x)\r\n\r\n[%GENERAL]\r\nlanguage=ko_KR\r\n")
        << QByteArray("[standaloneTools]\r\nzuv-evir\\geometry=@ByteArray(x)\r\n\r\n[%general]\r\nlanguage=ko_KR\r\n");
    QTest::newRow("already readable") << QByteArray("[%general]\nlanguage=en_US\n")
                                      << QByteArray("[%general]\nlanguage=en_US\n");
    // [General] holds the keys outside any group; it must stay what it is.
    QTest::newRow("top-level section untouched") << QByteArray("[General]\nlanguage=en_US\n")
                                                 << QByteArray("[General]\nlanguage=en_US\n");
    // The header text stands inside a value here, so a plain search and replace over the file
    // would fail this row.
    QTest::newRow("value text untouched") << QByteArray("[notes]\ntext=[%General]x\n")
                                          << QByteArray("[notes]\ntext=[%General]x\n");
    QTest::newRow("no final line end") << QByteArray("[%General]") << QByteArray("[%general]");
}

void SettingsStoreTest::repairTouchesOnlyTheGeneralHeader()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString path = freshPath();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // True is expected for rows with nothing to change as well: it reports success, not that
    // something was rewritten.
    QVERIFY(repairGeneralSettingsSection(path));
    QFile file(path);
    // Opened without QIODevice::Text, so "\r\n" arrives untranslated and the line ends are
    // compared too.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
}

void SettingsStoreTest::missingFileStaysMissing()
{
    const QString path = freshPath();
    QVERIFY(repairGeneralSettingsSection(path));
    QVERIFY(!QFile::exists(path));
}

void SettingsStoreTest::storeFileLivesInOrganisationFolder()
{
#ifdef Q_OS_WIN
    // Windows takes the configuration folder from the system: Qt's test locations keep the
    // user's own out of reach, under an organisation name no other test uses.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra-settings"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    const QString configuration = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // This folder outlives the run, unlike the scratch folder, so a file left by an earlier run
    // has to go first.
    QFile::remove(configuration + QStringLiteral("/Folivra-settings/Folivra.ini"));
    const QString iniFile = configureSettingsStore();
    QCOMPARE(iniFile, configuration + QStringLiteral("/Folivra-settings/Folivra.ini"));
    QVERIFY(QFileInfo(configuration).isDir());
#else
    // Has to be set before configureSettingsStore() looks for the configuration folder. Nothing
    // has created "config" yet, so the isDir() check below shows that the call does.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));

    const QString iniFile = configureSettingsStore();
    QCOMPARE(iniFile, scratch.filePath(QStringLiteral("config/Folivra/Folivra.ini")));
    QVERIFY(QFileInfo(scratch.filePath(QStringLiteral("config"))).isDir());
#endif
    {
        // Built without path or format, so it shows what configureSettingsStore() made the default
        // for the rest of the program.
        QSettings settings;
        QCOMPARE(settings.format(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("general/language"), QStringLiteral("zh_TW"));
    }
    QVERIFY(QFile::exists(iniFile));
#ifdef Q_OS_WIN
    QFile::remove(iniFile);
#endif
}

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_settingsstore.moc"
