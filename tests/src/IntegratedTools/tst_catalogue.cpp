// The catalogue functions as one table, plus the key lookup and the path acceptance rules.

#include "IntegratedTools.h"
#include "Localisation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace IntegratedTools;

// Checks the answers IntegratedTools gives about its tools against expected values held in data
// tables, one row at a time. The _data functions pass tools as plain ints, so that values outside
// the three tools, 3 and -1, can be cast to Tool and tried as well. initTestCase() has to run
// first, because the title and filter checks read a settings store that it moves into a temporary
// folder. The path checks work on real files in a second temporary folder.
Q_DECLARE_METATYPE(IntegratedTools::Tool)

class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void table_data();
    void table();
    void buildTool();
    void fromKey_data();
    void fromKey();
    void fileTypes_data();
    void fileTypes();
    void acceptsPaths_data();
    void acceptsPaths();

private:
    QTemporaryDir m_settings;
    QTemporaryDir m_files;
};

// Runs once before the first test. The two names and the path together decide which file a
// default-constructed QSettings opens, so they have to be in place before the first one is
// created.
void TestCatalogue::initTestCase()
{
    // The title lookup reads the interface language from the settings store; keep it away
    // from the real one, set up the way start-up does.
    QVERIFY(m_settings.isValid());
    QVERIFY(m_files.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
}

// Title and executable name are unrelated for a real tool, while the display name is the title
// plus ".exe": tool 0 is titled Corvane, runs Dunmere.exe and is shown as Corvane.exe.
void TestCatalogue::table_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("displayExecutable");
    QTest::addColumn<QString>("iconResource");
    QTest::addColumn<QString>("iconFile");

    QTest::newRow("0 image resize") << 0 << "image-resize" << "Corvane" << "Dunmere.exe" << "Corvane.exe"
            << ":/branding/assets/image-resize-tool-icon.png" << "image-resize-tool.ico";
    QTest::newRow("1 slimming") << 1 << "zuv-evir" << "Pellwick" << "Hollick.exe" << "Pellwick.exe"
            << ":/branding/assets/zuv-evir-tool-icon.png" << "zuv-evir-tool.ico";
    QTest::newRow("2 layer export") << 2 << "layer-export" << "Marrowby" << "Brenlow.exe" << "Marrowby.exe"
            << ":/branding/assets/layer-export-tool-icon.png" << "layer-export-tool.ico";
    QTest::newRow("3 no tool") << 3 << "" << "" << "" << "" << "" << "";
    QTest::newRow("-1 no tool") << -1 << "" << "" << "" << "" << "" << "";
}

// QTEST compares with the column of that name in the current row. A mismatch returns at once, so
// the remaining columns of that row are not checked.
void TestCatalogue::table()
{
    QFETCH(int, value);
    const Tool tool = static_cast<Tool>(value);
    QTEST(toolKey(tool), "key");
    QTEST(toolDisplayTitle(tool), "title");
    QTEST(toolExecutableName(tool), "executable");
    QTEST(toolDisplayExecutableName(tool), "displayExecutable");
    QTEST(toolIconResource(tool), "iconResource");
    QTEST(toolIconFileName(tool), "iconFile");
}

void TestCatalogue::buildTool()
{
    // Starts as a different tool than the one expected, so the comparison proves that the call
    // wrote its result. The null call below shows that the output is optional.
    Tool tool = ImageResize;
    QVERIFY(standaloneTool(&tool));
    QCOMPARE(tool, PsdSlim); // the default build
    QVERIFY(standaloneTool(nullptr));
}

void TestCatalogue::fromKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("tool");
    // The last column counts only where found is true; the -1 in the other rows is a filler that
    // fromKey() does not compare.
    QTest::newRow("exact") << "zuv-evir" << true << 1;
    QTest::newRow("capitals") << "ZUV-EVIR" << true << 1;
    QTest::newRow("mixed case") << "Image-Resize" << true << 0;
    QTest::newRow("layer export") << "layer-export" << true << 2;
    QTest::newRow("underscore") << "zuv_evir" << false << -1;
    QTest::newRow("trailing blank") << "zuv-evir " << false << -1;
    QTest::newRow("leading blank") << " zuv-evir" << false << -1;
    QTest::newRow("empty") << "" << false << -1;
    QTest::newRow("title instead of key") << "Pellwick" << false << -1;
}

void TestCatalogue::fromKey()
{
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(int, tool);

    // 7 lies outside the keys' tools 0 to 2, so a stray write on a failed lookup would show.
    Tool result = static_cast<Tool>(7); // stays untouched when nothing matches
    QCOMPARE(toolFromKey(key, &result), found);
    QCOMPARE(int(result), found ? tool : 7);
    QCOMPARE(toolFromKey(key, nullptr), found);
}

void TestCatalogue::fileTypes_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<QString>("filter");
    // The order matters: string lists compare element by element, and the filter text names the
    // patterns in the same sequence.
    const QStringList images = { "jpg", "jpeg", "png", "bmp", "gif", "tif", "tiff" };
    const QStringList documents = { "psd", "psb" };
    const QString imageFilter = QStringLiteral("支持的图片 (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff)");
    const QString documentFilter = QStringLiteral("Photoshop 文件 (*.psd *.psb)");
    QTest::newRow("0") << 0 << images << imageFilter;
    QTest::newRow("1") << 1 << documents << documentFilter;
    QTest::newRow("2") << 2 << documents << documentFilter;
    // Values that are no tool get the Photoshop types; tool 0 alone gets the image types.
    QTest::newRow("3") << 3 << documents << documentFilter;
    QTest::newRow("-1") << -1 << documents << documentFilter;
}

void TestCatalogue::fileTypes()
{
    QFETCH(int, value);
    const Tool tool = static_cast<Tool>(value);
    QTEST(toolFileExtensions(tool), "extensions");
    QTEST(toolFileDialogFilter(tool), "filter");
    // The filter is shown as written whatever the interface language.
    QSettings().setValue(QStringLiteral("general/language"), QStringLiteral("en_US"));
    languageSettingChanged();
    QTEST(toolFileDialogFilter(tool), "filter");
    // Takes the language out again, so that the next row starts from the same settings as this
    // one.
    QSettings().remove(QStringLiteral("general/language"));
    languageSettingChanged();
}

void TestCatalogue::acceptsPaths_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("names"); // relative to the fixture folder
    QTest::addColumn<bool>("accepted");

    QTest::newRow("psd and psb, any case") << 1 << QStringList{ "Design.PSD", "archive.final.psb" } << true;
    QTest::newRow("layer export takes the same") << 2 << QStringList{ "Design.PSD", "archive.final.psb" } << true;
    QTest::newRow("unknown tool takes the same") << 3 << QStringList{ "Design.PSD" } << true;
    QTest::newRow("with a folder") << 1 << QStringList{ "Design.PSD", "folder.psd" } << false;
    QTest::newRow("with a missing file") << 1 << QStringList{ "Design.PSD", "missing.psd" } << false;
    QTest::newRow("with a tif") << 1 << QStringList{ "Design.PSD", "scan.tif" } << false;
    // A file called just "psd" does exist, so this row fails if the whole name is taken for an
    // extension.
    QTest::newRow("name without a dot") << 1 << QStringList{ "Design.PSD", "psd" } << false;
    // Nothing follows the last dot, so the "psd" before it must not count.
    QTest::newRow("trailing dot") << 1 << QStringList{ "Design.psd." } << false;
    QTest::newRow("images") << 0 << QStringList{ "photo.tiff", "Photo.JPEG" } << true;
    QTest::newRow("image tool refuses psd") << 0 << QStringList{ "photo.tiff", "Design.PSD" } << false;
    QTest::newRow("empty list, tool 0") << 0 << QStringList{} << false;
    QTest::newRow("empty list, tool 1") << 1 << QStringList{} << false;
    QTest::newRow("empty list, tool 2") << 2 << QStringList{} << false;
    QTest::newRow("empty list, tool 3") << 3 << QStringList{} << false;
}

void TestCatalogue::acceptsPaths()
{
    QFETCH(int, value);
    QFETCH(QStringList, names);
    QFETCH(bool, accepted);

    const QDir dir(m_files.path());
    // Each row creates the files again, which merely truncates those already there. They hold no
    // bytes, so acceptance cannot depend on content. "missing.psd" is left out on purpose, since
    // its row needs a path that does not exist.
    for (const char *name : { "Design.PSD", "archive.final.psb", "scan.tif", "psd", "Design.psd.", "photo.tiff", "Photo.JPEG" }) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A folder with a fitting extension, for the row which shows that the name alone is not
    // enough.
    QVERIFY(dir.mkpath(QStringLiteral("folder.psd")));

    QStringList paths;
    for (const QString &name : names)
        paths << dir.filePath(name);
    QCOMPARE(toolAcceptsPaths(static_cast<Tool>(value), paths), accepted);
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
