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

// Puts the settings into one of three states: key absent, key holding an empty string, or key
// holding a code. The lookups keep the language they have read, so they are told last, after the
// value is written; without that call they would go on answering in the previous language.
void storeLanguage(const QString &code)
{
    QSettings settings;
    if (code == absent)
        settings.remove(QStringLiteral("general/language"));
    else
        settings.setValue(QStringLiteral("general/language"), code);
    settings.sync();
    languageSettingChanged();
}

} // namespace

// Tests the lookups through the stored language: a test sets it with storeLanguage and then
// compares texts, indices, code or locale. Qt Test runs the slots in the order they are declared,
// and the first test relies on that.
class TestLocalisation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    // Has to stay the first test: a lookup in another language may build the tables, and they are
    // shared by the whole process.
    void simplifiedChineseLeavesFallbackTablesUnbuilt();
    void lookup_data();
    void lookup();
    void languageIndices_data();
    void languageIndices();
    void sizeLocaleFollowsStoredLanguage_data();
    void sizeLocaleFollowsStoredLanguage();
    void languageCodeForUiLanguages_data();
    void languageCodeForUiLanguages();
    void languageChangeAppliesToNextLookup();
    void languageIsReadOnceUntilChanged();
    void systemLanguageDecidesEveryTextUntilOneIsStored();

private:
    // Holds the private settings file and is deleted with the test object, so it outlasts every
    // test.
    QTemporaryDir settingsDir;
};

void TestLocalisation::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("FolivraLocalisationTest"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    // Starts the first test with no language stored; cleanup restores the same state after each
    // row.
    storeLanguage(absent);
}

void TestLocalisation::cleanup()
{
    storeLanguage(absent);
}

// Must run before anything else in the process builds the fallback tables.
void TestLocalisation::simplifiedChineseLeavesFallbackTablesUnbuilt()
{
    // Skips instead of failing, since tables built earlier say nothing about the lookups below.
    if (TextCatalogues::fallbackTablesBuilt())
        QSKIP("the fallback tables were already built in this process");
    storeLanguage(QStringLiteral("zh_CN"));
    // The keys are themselves the Simplified Chinese texts, so for zh_CN the answer equals the key
    // and no table is needed, even for a key that has a fallback row.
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
    // Nothing stored: every text in the system's language (English, as CTest pins it).
    QTest::newRow("absent, tools row") << absent << "选择文件" << "Choose files";
    QTest::newRow("absent, fallback row") << absent << "已选 0 个 PSD / PSB" << "0 PSD / PSB selected";
    QTest::newRow("absent, run text row") << absent << "失败" << "Failed";
    // A key without a row comes back unchanged, in whatever language is stored.
    QTest::newRow("absent, no row") << absent << "没有这一行" << "没有这一行";
    // An empty stored value counts as no language, with the same result as the absent key.
    QTest::newRow("empty, fallback row") << "" << "已选 0 个 PSD / PSB" << "0 PSD / PSB selected";

    QTest::newRow("zh_CN, tools row") << "zh_CN" << "选择文件" << "选择文件";
    QTest::newRow("zh_CN, fallback row") << "zh_CN" << "已选 %1 个 PSD / PSB" << "已选 %1 个 PSD / PSB";

    QTest::newRow("zh_TW, tools row") << "zh_TW" << "选择文件" << "選擇檔案";
    QTest::newRow("zh_TW, help title") << "zh_TW" << "帮助 - %1" << "說明 - %1";
    QTest::newRow("zh_TW, key in A and B") << "zh_TW" << "选择" << "選取";
    QTest::newRow("zh_TW, table B only") << "zh_TW" << "批量重命名" << "批次重新命名";

    QTest::newRow("ja_JP, tools row") << "ja_JP" << "尺寸规则：" << "サイズ規則：";
    // The lookup returns the pattern with its placeholders unfilled. A translation may move them,
    // here from the middle to the end, so callers must fill them by number and not by position.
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
    // Keys match exactly. With a trailing space or another letter case there is no row, and the
    // key comes back as given instead of as "Choose files".
    QTest::newRow("en_US, trailing space") << "en_US" << "选择文件 " << "选择文件 ";
    QTest::newRow("en_US, other letter case") << "en_US" << "pellwick" << "pellwick";

    // A code outside the five: tool texts fall to slot 0, fallback texts to English.
    QTest::newRow("fr_FR, tools row") << "fr_FR" << "选择文件" << "选择文件";
    QTest::newRow("fr_FR, fallback row") << "fr_FR" << "已选 0 个 PSD / PSB" << "0 PSD / PSB selected";
    // Codes are compared with their letter case, so zh_cn is an unknown code and not Simplified
    // Chinese. The tools row still looks right because slot 0 holds the Chinese text; the fallback
    // row shows the difference by coming out in English.
    QTest::newRow("zh_cn lower case, tools row") << "zh_cn" << "开始处理" << "开始处理";
    QTest::newRow("zh_cn lower case, fallback row") << "zh_cn" << "已选 0 个 PSD / PSB" << "0 PSD / PSB selected";
}

void TestLocalisation::lookup()
{
    QFETCH(QString, stored);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    storeLanguage(stored);
    // Fallback rows go through toolText as well, so this also checks that it passes on to the
    // fallback tables for keys the tools table lacks.
    QCOMPARE(toolText(key), expected);
}

// The two indices count differently. The tool index runs zh_CN 0, zh_TW 1, ja_JP 2, ko_KR 3, en_US
// 4. The other has no place for zh_CN, so the rest move down by one: zh_TW 0 up to en_US 3. zh_CN
// shares 3 with English there, so that index alone cannot tell the two apart, and a lookup has to
// recognise zh_CN by other means.
void TestLocalisation::languageIndices_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("toolIndex");
    QTest::addColumn<int>("uiIndex");
    QTest::addColumn<QString>("code");
    // Nothing stored: both lookups take the system's language (CTest pins an English one).
    QTest::newRow("absent") << absent << 4 << 3 << "en_US";
    QTest::newRow("empty") << "" << 4 << 3 << "en_US";
    QTest::newRow("zh_CN") << "zh_CN" << 0 << 3 << "zh_CN";
    QTest::newRow("zh_TW") << "zh_TW" << 1 << 0 << "zh_TW";
    QTest::newRow("ja_JP") << "ja_JP" << 2 << 1 << "ja_JP";
    QTest::newRow("ko_KR") << "ko_KR" << 3 << 2 << "ko_KR";
    QTest::newRow("en_US") << "en_US" << 4 << 3 << "en_US";
    // Only the indices fall back, to 0 and 3; the code itself is returned as stored and not
    // replaced by a known one.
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
    // Nothing stored: the locale of the system's language, English as CTest pins it.
    QTest::newRow("absent") << absent << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("empty") << "" << QLocale(QLocale::English, QLocale::UnitedStates);
    // For zh_CN and for unknown codes the sizes follow QLocale(), the application's default
    // locale. That is the system's locale unless the program sets another, so the expected value
    // depends on where the test runs.
    QTest::newRow("zh_CN") << "zh_CN" << QLocale();
    QTest::newRow("unknown") << "fr_FR" << QLocale();
    // The script is named because Chinese alone would resolve to the simplified one.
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
    // Compares a formatted size too, since that text is what the locale is used for: 123456789
    // bytes are about 117.74 MiB, with separator and unit written as the locale has them.
    QCOMPARE(locale.formattedDataSize(123456789), expected.formattedDataSize(123456789));
}

// Each row gives a list of language tags in order of preference. Chinese is split by script or
// territory: Hant, TW, HK and MO give zh_TW, while Hans, CN, SG and a bare zh give zh_CN.
void TestLocalisation::languageCodeForUiLanguages_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("code");
    QTest::newRow("zh-TW") << QStringList{"zh-TW", "zh-Hant-TW"} << "zh_TW";
    QTest::newRow("zh-HK") << QStringList{"zh-HK", "zh-Hant-HK"} << "zh_TW";
    QTest::newRow("zh-MO") << QStringList{"zh-MO"} << "zh_TW";
    QTest::newRow("zh-Hant") << QStringList{"zh-Hant"} << "zh_TW";
    QTest::newRow("zh-CN") << QStringList{"zh-CN", "zh-Hans-CN", "zh"} << "zh_CN";
    QTest::newRow("zh-SG") << QStringList{"zh-SG"} << "zh_CN";
    QTest::newRow("zh-Hans") << QStringList{"zh-Hans"} << "zh_CN";
    QTest::newRow("zh alone") << QStringList{"zh"} << "zh_CN";
    QTest::newRow("ja-JP") << QStringList{"ja-JP", "ja"} << "ja_JP";
    QTest::newRow("ko-KR") << QStringList{"ko-KR"} << "ko_KR";
    QTest::newRow("en-GB") << QStringList{"en-GB"} << "en_US";
    QTest::newRow("fr-FR") << QStringList{"fr-FR", "fr-Latn-FR", "fr"} << "en_US";
    QTest::newRow("pt-BR") << QStringList{"pt-BR"} << "en_US";
    QTest::newRow("C") << QStringList{"C"} << "en_US";
    // An empty list is valid input and ends at English, like a list without any supported
    // language.
    QTest::newRow("none") << QStringList{} << "en_US";
    // The tag begins with "ko", so comparing the first two letters would give Korean; the whole
    // language part before the hyphen has to match.
    QTest::newRow("Konkani is not Korean") << QStringList{"kok-IN"} << "en_US";
    // French has no texts and is passed over, so ja decides before en-US is reached.
    QTest::newRow("first spoken language decides") << QStringList{"fr-FR", "ja", "en-US"} << "ja_JP";
    // English counts as a match of its own and not just as the last resort; otherwise ja would win
    // here.
    QTest::newRow("English before Japanese") << QStringList{"en-US", "ja"} << "en_US";
}

void TestLocalisation::languageCodeForUiLanguages()
{
    QFETCH(QStringList, tags);
    QFETCH(QString, code);
    // The leading :: is needed: inside the class the plain name finds the test slot of the same
    // name, which takes no arguments.
    QCOMPARE(::languageCodeForUiLanguages(tags), code);
}

// Switches from one language to another within the same process, so a text or locale kept from the
// first would show up in the second comparison.
void TestLocalisation::languageChangeAppliesToNextLookup()
{
    storeLanguage(QStringLiteral("en_US"));
    QCOMPARE(toolText(QStringLiteral("开始处理")), QStringLiteral("Start processing"));
    storeLanguage(QStringLiteral("ja_JP"));
    QCOMPARE(toolText(QStringLiteral("开始处理")), QStringLiteral("処理を開始"));
    QCOMPARE(sizeLocale(), QLocale(QLocale::Japanese, QLocale::Japan));
}

void TestLocalisation::languageIsReadOnceUntilChanged()
{
    // A list formats every row's size and status through these lookups: the settings are read
    // once, not per lookup. A value written behind the lookups' back (without telling them) is
    // not seen until they are told; every lookup then follows it, of either catalogue.
    storeLanguage(QStringLiteral("en_US"));
    // This lookup makes sure the language has been read before the value changes below.
    QCOMPARE(toolText(QStringLiteral("开始处理")), QStringLiteral("Start processing"));
    {
        // Writes directly instead of through storeLanguage, which would tell the lookups at once.
        QSettings settings;
        settings.setValue(QStringLiteral("general/language"), QStringLiteral("ja_JP"));
        // With the value written out, the English answers below can only come from the language
        // kept in memory and not from a write still pending.
        settings.sync();
    }
    QCOMPARE(languageCode(), QStringLiteral("en_US"));
    QCOMPARE(toolText(QStringLiteral("开始处理")), QStringLiteral("Start processing"));
    QCOMPARE(uiLanguageIndex(), 3);
    QCOMPARE(sizeLocale(), QLocale(QLocale::English, QLocale::UnitedStates));

    // From here every answer has to change together: the code, both indices, the text and the
    // locale. One that kept its own copy would still give English.
    languageSettingChanged();
    QCOMPARE(languageCode(), QStringLiteral("ja_JP"));
    QCOMPARE(toolLanguageIndex(), 2);
    QCOMPARE(uiLanguageIndex(), 1);
    QCOMPARE(toolText(QStringLiteral("开始处理")), QStringLiteral("処理を開始"));
    QCOMPARE(sizeLocale(), QLocale(QLocale::Japanese, QLocale::Japan));
}

// Registered once per system locale (LC_ALL); no language is stored. Every text, tool and
// fallback rows alike, and the sizes come in the one language the system's languages give.
void TestLocalisation::systemLanguageDecidesEveryTextUntilOneIsStored()
{
    // One system locale with the results expected for it. The two texts come from different
    // catalogues, so a language applied to only one of them is noticed.
    struct Case
    {
        const char *system;
        const char *code;
        const char *selectText; // a fallback row
        const char *chooseFiles; // a tools row
        QLocale sizes;
    };
    const Case cases[] = {
        {"zh_HK", "zh_TW", "選取", "選擇檔案", QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory)},
        {"zh_MO", "zh_TW", "選取", "選擇檔案", QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory)},
        {"zh_TW", "zh_TW", "選取", "選擇檔案", QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory)},
        {"zh_SG", "zh_CN", "选择", "选择文件", QLocale()},
        {"zh_CN", "zh_CN", "选择", "选择文件", QLocale()},
        {"ja_JP", "ja_JP", "選択", "ファイルを選択", QLocale(QLocale::Japanese, QLocale::Japan)},
        {"ko_KR", "ko_KR", "선택", "파일 선택", QLocale(QLocale::Korean, QLocale::SouthKorea)},
        {"pt_BR", "en_US", "Select", "Choose files", QLocale(QLocale::English, QLocale::UnitedStates)},
        {"fr_FR", "en_US", "Select", "Choose files", QLocale(QLocale::English, QLocale::UnitedStates)},
        {"en_GB", "en_US", "Select", "Choose files", QLocale(QLocale::English, QLocale::UnitedStates)},
        {"en_US", "en_US", "Select", "Choose files", QLocale(QLocale::English, QLocale::UnitedStates)},
    };
    // Gives language and territory, as in "pt_BR", which is the form of the names in the table.
    const QString system = QLocale::system().name();
    const Case *match = nullptr;
    // The names in the table are unique, so at most one entry matches; the pointer stays valid
    // because the array lives until the end of the function.
    for (const Case &c : cases)
        if (system == QLatin1String(c.system))
            match = &c;
    // A locale without an entry skips the test instead of failing it, so a newly registered locale
    // also needs a row above.
    if (!match)
        QSKIP(qPrintable(QStringLiteral("no expectation for the system locale %1").arg(system)));

    storeLanguage(absent);
    QCOMPARE(languageCode(), QString::fromLatin1(match->code));
    // The texts hold characters outside Latin-1 and have to be decoded as UTF-8; the codes are
    // plain ASCII, for which fromLatin1 is enough.
    QCOMPARE(toolText(QStringLiteral("选择")), QString::fromUtf8(match->selectText));
    QCOMPARE(toolText(QStringLiteral("选择文件")), QString::fromUtf8(match->chooseFiles));
    QCOMPARE(sizeLocale(), match->sizes);
    // Looking texts up writes nothing: the language is stored only when the user chooses one.
    QVERIFY(!QSettings().contains(QStringLiteral("general/language")));
}

// No widget is created here, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestLocalisation)
#include "tst_localisation.moc"
