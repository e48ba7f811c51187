// Language selection and text lookup. Runs with a private settings file; CTest pins the system
// locale (LC_ALL) so that the fallback to the system language is predictable.

#include "Localisation.h"
#include "TextCatalogues.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A setting value, or absent.
const QString absent = QStringLiteral("<absent>");

void storeLanguage(const QString &code)
{
    QSettings settings;
    if (code == absent)
        settings.remove(QStringLiteral("general/language"));
    else
        settings.setValue(QStringLiteral("general/language"), code);
    settings.sync();
}

} // namespace

class TestLocalisation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void simplifiedChineseLeavesFallbackTablesUnbuilt();
    void lookup_data();
    void lookup();
    void languageIndices_data();
    void languageIndices();
    void sizeLocaleFollowsStoredLanguage_data();
    void sizeLocaleFollowsStoredLanguage();
    void languageCodeForLocaleName_data();
    void languageCodeForLocaleName();
    void languageChangeAppliesToNextLookup();
    void systemLocaleDecidesFallbackLanguage();

private:
    QTemporaryDir settingsDir;
};

void TestLocalisation::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("FolivraLocalisationTest"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    storeLanguage(absent);
}

void TestLocalisation::cleanup()
{
    storeLanguage(absent);
}

// Must run before anything else in the process builds the fallback tables.
void TestLocalisation::simplifiedChineseLeavesFallbackTablesUnbuilt()
{
    if (TextCatalogues::fallbackTablesBuilt())
        QSKIP("the fallback tables were already built in this process");
    storeLanguage(QStringLiteral("zh_CN"));
    QCOMPARE(uiText(QStringLiteral("已选 0 个 PSD / PSB")), QStringLiteral("已选 0 个 PSD / PSB"));
    QCOMPARE(toolText(QStringLiteral("选择")), QStringLiteral("选择"));
    QCOMPARE(toolText(QStringLiteral("选择文件")), QStringLiteral("选择文件"));
    QVERIFY(!TextCatalogues::fallbackTablesBuilt());
}

void TestLocalisation::lookup_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // No language stored: tool texts in Simplified Chinese, fallback texts in the system
    // language (English here).
    QTest::newRow("absent, tools row") << absent << "选择文件" << "选择文件";
    QTest::newRow("absent, fallback row") << absent << "已选 0 个 PSD / PSB" << "0 PSD / PSB selected";
    QTest::newRow("absent, no row") << absent << "失败" << "失败";
    QTest::newRow("empty, fallback row") << "" << "已选 0 个 PSD / PSB" << "0 PSD / PSB selected";

    QTest::newRow("zh_CN, tools row") << "zh_CN" << "选择文件" << "选择文件";
    QTest::newRow("zh_CN, fallback row") << "zh_CN" << "已选 %1 个 PSD / PSB" << "已选 %1 个 PSD / PSB";

    QTest::newRow("zh_TW, tools row") << "zh_TW" << "选择文件" << "選擇檔案";
    QTest::newRow("zh_TW, help title") << "zh_TW" << "帮助 - %1" << "說明 - %1";
    QTest::newRow("zh_TW, key in A and B") << "zh_TW" << "选择" << "選取";
    QTest::newRow("zh_TW, table B only") << "zh_TW" << "批量重命名" << "批次重新命名";

    QTest::newRow("ja_JP, tools row") << "ja_JP" << "尺寸规则：" << "サイズ規則：";
    QTest::newRow("ja_JP, moved placeholder") << "ja_JP" << "已选 %1 个 PSD / PSB" << "選択済み PSD / PSB: %1";

    QTest::newRow("ko_KR, tools row") << "ko_KR" << "版本号：%1" << "버전: %1";
    QTest::newRow("ko_KR, three placeholders") << "ko_KR" << "%1 个文件  |  %2  |  支持：%3" << "파일 %1개  |  %2  |  지원: %3";

    QTest::newRow("en_US, tools row") << "en_US" << "选择文件" << "Choose files";
    QTest::newRow("en_US, title") << "en_US" << "Pellwick" << "Pellwick";
    QTest::newRow("en_US, fallback row") << "en_US" << "已选 %1 个 PSD / PSB" << "%1 PSD / PSB selected";
    QTest::newRow("en_US, no row") << "en_US" << "没有这一行" << "没有这一行";
    QTest::newRow("en_US, run text row") << "en_US" << "失败" << "Failed";
    QTest::newRow("ja_JP, worker message row") << "ja_JP" << "读取：%1" << "読み込み：%1";
    QTest::newRow("en_US, key in A and B") << "en_US" << "选择" << "Select";
    QTest::newRow("en_US, trailing space") << "en_US" << "选择文件 " << "选择文件 ";
    QTest::newRow("en_US, other letter case") << "en_US" << "pellwick" << "pellwick";

    // A code outside the five: tool texts fall to slot 0, fallback texts to English.
    QTest::newRow("fr_FR, tools row") << "fr_FR" << "选择文件" << "选择文件";
    QTest::newRow("fr_FR, fallback row") << "fr_FR" << "已选 0 个 PSD / PSB" << "0 PSD / PSB selected";
    QTest::newRow("zh_cn lower case, tools row") << "zh_cn" << "开始处理" << "开始处理";
    QTest::newRow("zh_cn lower case, fallback row") << "zh_cn" << "已选 0 个 PSD / PSB" << "0 PSD / PSB selected";
}

void TestLocalisation::lookup()
{
    QFETCH(QString, stored);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    storeLanguage(stored);
    QCOMPARE(toolText(key), expected);
}

void TestLocalisation::languageIndices_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("toolIndex");
    QTest::addColumn<int>("uiIndex");
    QTest::addColumn<QString>("code");
    QTest::newRow("absent") << absent << 0 << 3 << "en_US";
    QTest::newRow("empty") << "" << 0 << 3 << "en_US";
    QTest::newRow("zh_CN") << "zh_CN" << 0 << 3 << "zh_CN";
    QTest::newRow("zh_TW") << "zh_TW" << 1 << 0 << "zh_TW";
    QTest::newRow("ja_JP") << "ja_JP" << 2 << 1 << "ja_JP";
    QTest::newRow("ko_KR") << "ko_KR" << 3 << 2 << "ko_KR";
    QTest::newRow("en_US") << "en_US" << 4 << 3 << "en_US";
    QTest::newRow("unknown code kept as stored") << "fr_FR" << 0 << 3 << "fr_FR";
    QTest::newRow("letter case matters") << "EN_US" << 0 << 3 << "EN_US";
}

void TestLocalisation::languageIndices()
{
    QFETCH(QString, stored);
    QFETCH(int, toolIndex);
    QFETCH(int, uiIndex);
    QFETCH(QString, code);
    storeLanguage(stored);
    QCOMPARE(toolLanguageIndex(), toolIndex);
    QCOMPARE(uiLanguageIndex(), uiIndex);
    QCOMPARE(languageCode(), code);
}

void TestLocalisation::sizeLocaleFollowsStoredLanguage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QLocale>("expected");
    QTest::newRow("absent") << absent << QLocale();
    QTest::newRow("empty") << "" << QLocale();
    QTest::newRow("zh_CN") << "zh_CN" << QLocale();
    QTest::newRow("unknown") << "fr_FR" << QLocale();
    QTest::newRow("zh_TW") << "zh_TW" << QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory);
    QTest::newRow("ja_JP") << "ja_JP" << QLocale(QLocale::Japanese, QLocale::Japan);
    QTest::newRow("ko_KR") << "ko_KR" << QLocale(QLocale::Korean, QLocale::SouthKorea);
    QTest::newRow("en_US") << "en_US" << QLocale(QLocale::English, QLocale::UnitedStates);
}

void TestLocalisation::sizeLocaleFollowsStoredLanguage()
{
    QFETCH(QString, stored);
    QFETCH(QLocale, expected);
    storeLanguage(stored);
    const QLocale locale = sizeLocale();
    QCOMPARE(locale, expected);
    QCOMPARE(locale.formattedDataSize(123456789), expected.formattedDataSize(123456789));
}

void TestLocalisation::languageCodeForLocaleName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("zh_TW") << "zh_TW" << "zh_TW";
    QTest::newRow("zh_HK") << "zh_HK" << "zh_TW";
    QTest::newRow("zh_CN") << "zh_CN" << "zh_CN";
    QTest::newRow("zh_SG") << "zh_SG" << "zh_CN";
    QTest::newRow("zh_MO") << "zh_MO" << "zh_CN";
    QTest::newRow("ja_JP") << "ja_JP" << "ja_JP";
    QTest::newRow("ko_KR") << "ko_KR" << "ko_KR";
    QTest::newRow("pt_BR") << "pt_BR" << "en_US";
    QTest::newRow("en_GB") << "en_GB" << "en_US";
    QTest::newRow("C") << "C" << "en_US";
    QTest::newRow("upper case") << "ZH_HK" << "zh_TW";
    QTest::newRow("Konkani is not Korean") << "kok_IN" << "en_US";
    QTest::newRow("Hong Kong locale name") << QLocale(QLocale::Chinese, QLocale::HongKong).name() << "zh_TW";
    QTest::newRow("Singapore locale name") << QLocale(QLocale::Chinese, QLocale::Singapore).name() << "zh_CN";
}

void TestLocalisation::languageCodeForLocaleName()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(::languageCodeForLocaleName(name), code);
}

void TestLocalisation::languageChangeAppliesToNextLookup()
{
    storeLanguage(QStringLiteral("en_US"));
    QCOMPARE(toolText(QStringLiteral("开始处理")), QStringLiteral("Start processing"));
    storeLanguage(QStringLiteral("ja_JP"));
    QCOMPARE(toolText(QStringLiteral("开始处理")), QStringLiteral("処理を開始"));
    QCOMPARE(sizeLocale(), QLocale(QLocale::Japanese, QLocale::Japan));
}

// Registered once per system locale (LC_ALL); no language is stored.
void TestLocalisation::systemLocaleDecidesFallbackLanguage()
{
    struct Case
    {
        const char *system;
        const char *selectText;
    };
    static const Case cases[] = {
        {"zh_HK", "選取"}, {"zh_TW", "選取"}, {"zh_SG", "选择"}, {"zh_CN", "选择"},
        {"ja_JP", "選択"}, {"ko_KR", "선택"}, {"pt_BR", "Select"}, {"en_US", "Select"},
    };
    const QString system = QLocale::system().name();
    const Case *match = nullptr;
    for (const Case &c : cases)
        if (system == QLatin1String(c.system))
            match = &c;
    if (!match)
        QSKIP(qPrintable(QStringLiteral("no expectation for the system locale %1").arg(system)));

    storeLanguage(absent);
    QCOMPARE(toolText(QStringLiteral("选择")), QString::fromUtf8(match->selectText));
    // Tool texts stay Simplified Chinese whatever the system language.
    QCOMPARE(toolText(QStringLiteral("选择文件")), QStringLiteral("选择文件"));
    QCOMPARE(sizeLocale(), QLocale());
}

QTEST_GUILESS_MAIN(TestLocalisation)
#include "tst_localisation.moc"
