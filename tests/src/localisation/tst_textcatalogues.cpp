// Structure of the compiled-in catalogues: sizes, filled slots, unique keys, placeholders kept in
// every language, punctuation per language, and the rows other code depends on.

#include "Localisation.h"
#include "TextCatalogues.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using TextCatalogues::Row;

namespace {

// A name that matches none of the four falls through to table B, so a new table needs its own
// branch here as well as the right language list in languagesOf.
QList<Row> rowsOf(const QString &table)
{
    if (table == QLatin1String("tools"))
        return TextCatalogues::toolRows();
    if (table == QLatin1String("A"))
        return TextCatalogues::fallbackRowsA();
    if (table == QLatin1String("run"))
        return TextCatalogues::runTextRows();
    if (table == QLatin1String("worker"))
        return TextCatalogues::workerMessageRows();
    return TextCatalogues::fallbackRowsB();
}

// Language of each text slot of a table.
QStringList languagesOf(const QString &table)
{
    // These three tables carry the Simplified Chinese text as their first slot; the fallback
    // tables have it only as the key. The order must match the order of Row::texts, because the
    // checks pair both lists by index.
    if (table == QLatin1String("tools") || table == QLatin1String("run") || table == QLatin1String("worker"))
        return {"zh_CN", "zh_TW", "ja_JP", "ko_KR", "en_US"};
    return {"zh_TW", "ja_JP", "ko_KR", "en_US"};
}

QStringList placeholders(const QString &text)
{
    // Takes one digit after the percent sign, so a marker is one of %0 to %9.
    static const QRegularExpression marker(QStringLiteral("%[0-9]"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    // Sorted, because a translation may put its values in another order: "%2 of %1" and "%1 / %2"
    // both give %1, %2. Repeats stay in the list, so a marker used twice in the key must also
    // appear twice in each text.
    found.sort();
    return found;
}

} // namespace

// Looks at the tables in three ways: structure and punctuation walk whole tables picked by name
// through rowsOf and languagesOf, the pinned tests hold chosen rows to their position and exact
// wording, and the last two compare the row lists with the lookup maps. The class has no fields
// and changes no settings, so no test depends on another having run.
class TestTextCatalogues : public QObject
{
    Q_OBJECT

private slots:
    void structure_data();
    void structure();
    void punctuation_data();
    void punctuation();
    void toolRowsPinned_data();
    void toolRowsPinned();
    void creditLineNamesMakerInEveryLanguage();
    void fallbackRowsPinned();
    void mapsMatchRowLists();
    void runTextsNeitherShadowedNorInTheWrongScript();
};

void TestTextCatalogues::structure_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rowCount");
    // The fixed sizes have to be raised together with the tables. A row inserted in the middle
    // also shifts the positions that the pinned tests use.
    QTest::newRow("tools catalogue") << "tools" << 62;
    QTest::newRow("fallback table A") << "A" << 138;
    QTest::newRow("fallback table B") << "B" << 82;
    // These grow with the page and the worker: no fixed size (-1).
    QTest::newRow("run texts") << "run" << -1;
    QTest::newRow("worker messages") << "worker" << -1;
}

void TestTextCatalogues::structure()
{
    QFETCH(QString, table);
    QFETCH(int, rowCount);
    const QList<Row> rows = rowsOf(table);
    const int slotCount = int(languagesOf(table).size());
    if (rowCount >= 0)
        QCOMPARE(rows.size(), rowCount);
    // Also guards the tables without a fixed size: an empty one would otherwise pass, since the
    // loop below would check nothing.
    QVERIFY(!rows.isEmpty());

    // Keys have to be unique within one table only; the same key may stand in tables A and B with
    // different texts, as fallbackRowsPinned shows.
    QSet<QString> keys;
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        // The key goes in last because it may hold %1 itself, which a later arg() would take for
        // its own marker.
        const QString where = QStringLiteral("%1 row %2 (%3)").arg(table).arg(i + 1).arg(row.key);
        QVERIFY2(!row.key.isEmpty(), qPrintable(where));
        QVERIFY2(!keys.contains(row.key), qPrintable(where + QStringLiteral(": duplicate key")));
        keys.insert(row.key);
        // Has to come before the slot loop, which reads texts.at(slot) up to slotCount and would
        // run past the end of a short row.
        QVERIFY2(row.texts.size() == slotCount, qPrintable(where));
        const QStringList keyMarkers = placeholders(row.key);
        for (int slot = 0; slot < slotCount; ++slot) {
            const QString text = row.texts.at(slot);
            const QString at = where + QLatin1Char(' ') + languagesOf(table).at(slot);
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(at + QStringLiteral(": empty text")));
            // For example, a key with %1, %2 and %3 needs exactly these three in each language; a
            // lost marker would drop a value from the shown text.
            QVERIFY2(placeholders(text) == keyMarkers, qPrintable(at + QStringLiteral(": placeholders differ")));
        }
        // Five slots mean that the first is zh_CN, which repeats the key. Tables with four slots
        // have no such text to compare.
        if (slotCount == 5)
            QVERIFY2(row.texts.first() == row.key, qPrintable(where + QStringLiteral(": zh_CN text differs from key")));
    }
}

void TestTextCatalogues::punctuation_data()
{
    // Uses the same five tables; the rowCount column comes along but is not fetched by
    // punctuation().
    structure_data();
}

// Chinese and Japanese use the full-width colon and parentheses; Korean and English the ASCII
// ones, a colon followed by a space unless it ends the text (or a rich-text tag). Keys are the code's own literals and
// are not checked, only the translations.
void TestTextCatalogues::punctuation()
{
    QFETCH(QString, table);
    const QStringList languages = languagesOf(table);
    // Written this way on purpose: copied file names keep the file system's ASCII parentheses,
    // and the Japanese selection count puts the number after an ASCII colon.
    // The worker's failure message keeps its "kind: message" pair as the worker writes it.
    const QSet<QString> asciiInCjk = {" - 副本 (%1)", "已选 0 个 PSD / PSB", "已选 %1 个 PSD / PSB",
                                      "处理失败：%1（%2: %3）"};
    // Colons between digits or dashes belong to times, not to punctuation. Removing the matches
    // turns "00:00:00" into "00", as "0:0" is cut out twice, so an elapsed time passes in every
    // language.
    static const QRegularExpression clockColon(QStringLiteral("[0-9-]:[0-9-]"));
    // Matches a colon with something other than a space, a line break or "<" right after it.
    // "Version: %1" and "Sizing rule:" pass, the latter because nothing follows the colon;
    // "Version:%1" would fail.
    static const QRegularExpression asciiColonGlued(QStringLiteral(":(?=[^ \\n<])"));

    for (const Row &row : rowsOf(table)) {
        for (int slot = 0; slot < languages.size(); ++slot) {
            const QString language = languages.at(slot);
            if (language == QLatin1String("zh_CN"))
                continue;
            // A working copy that loses its clock colons; the failure message below prints the
            // text as it stands in the table.
            QString text = row.texts.at(slot);
            text.remove(clockColon);
            const QString at = row.key + QLatin1Char(' ') + language + QStringLiteral(": ") + row.texts.at(slot);
            if (language == QLatin1String("ko_KR") || language == QLatin1String("en_US")) {
                QVERIFY2(!text.contains(QChar(0xFF1A)) && !text.contains(QChar(0xFF08)) && !text.contains(QChar(0xFF09)),
                         qPrintable(at));
                QVERIFY2(!text.contains(asciiColonGlued), qPrintable(at));
            } else if (!asciiInCjk.contains(row.key)) {
                // The counterpart of the Korean and English branch: here the ASCII colon and
                // parentheses are the wrong ones, and the full-width forms are left alone.
                QVERIFY2(!text.contains(QLatin1Char(':')) && !text.contains(QLatin1Char('('))
                             && !text.contains(QLatin1Char(')')),
                         qPrintable(at));
            }
        }
    }
}

void TestTextCatalogues::toolRowsPinned_data()
{
    // Counts rows from 1, as the failure messages of structure() do: number 2 is toolRows().at(1).
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("title") << 2 << QStringList{"Pellwick", "Pellwick", "Pellwick", "Pellwick", "Pellwick"};
    QTest::newRow("choose files") << 5 << QStringList{"选择文件", "選擇檔案", "ファイルを選択", "파일 선택", "Choose files"};
    QTest::newRow("sizing rule") << 23 << QStringList{"尺寸规则：", "尺寸規則：", "サイズ規則：", "크기 규칙:", "Sizing rule:"};
    QTest::newRow("power of two") << 33 << QStringList{"2ⁿ（2 的幂）", "2ⁿ（2 的冪）", "2ⁿ（2 のべき乗）", "2ⁿ(2의 거듭제곱)", "Power of 2"};
    QTest::newRow("elapsed") << 40 << QStringList{"已用时间：00:00:00", "已用時間：00:00:00", "経過時間：00:00:00", "경과 시간: 00:00:00", "Elapsed: 00:00:00"};
    QTest::newRow("drop hint") << 43 << QStringList{
        "将文件或文件夹拖到这里\n也可以使用上方的选择按钮", "將檔案或資料夾拖到這裡\n也可以使用上方的選擇按鈕",
        "ここにファイルまたはフォルダーをドラッグ\nまたは上の選択ボタンを使用",
        "파일 또는 폴더를 여기에 끌어 놓으세요\n또는 위의 선택 버튼을 사용하세요",
        "Drop files or folders here\nor use the selection buttons above"};
    QTest::newRow("deep clean") << 44 << QStringList{
        "深度清理嵌入式 PSD/PSB 智能对象（较慢）", "深度清理內嵌 PSD/PSB 智慧型物件（較慢）",
        "埋め込み PSD/PSB スマートオブジェクトも徹底クリーンアップ（低速）", "포함된 PSD/PSB 고급 개체까지 정밀 정리(느림)",
        "Deep-clean embedded PSD/PSB smart objects (slower)"};
    QTest::newRow("version") << 56 << QStringList{"版本号：%1", "版本號：%1", "バージョン：%1", "버전: %1", "Version: %1"};
    QTest::newRow("help title") << 57 << QStringList{"帮助 - %1", "說明 - %1", "ヘルプ - %1", "도움말 - %1", "Help - %1"};
    QTest::newRow("keep modification dates") << 61 << QStringList{"保留修改日期", "保留修改日期", "更新日時を保持",
                                                                  "수정한 날짜 유지", "Keep modification dates"};
}

void TestTextCatalogues::toolRowsPinned()
{
    QFETCH(int, number);
    QFETCH(QStringList, texts);
    // The numbers rely on the table size that structure() pins; at() does not accept an index past
    // the end.
    const Row row = TextCatalogues::toolRows().at(number - 1);
    // The key is compared apart from the texts, so a shifted row is reported by its key before any
    // wording is compared.
    QCOMPARE(row.key, texts.first());
    QCOMPARE(row.texts, texts);
}

void TestTextCatalogues::creditLineNamesMakerInEveryLanguage()
{
    // The credit line depends on the build, so the expected texts are put together from the key
    // itself instead of being written out.
    const QString key = toolCreditSource();
    // Index 41 is row 42 when counted from 1. The comparison of the keys below fails if a row is
    // added or removed before it.
    const Row row = TextCatalogues::toolRows().at(41);
    QCOMPARE(row.key, key);

    // The address part is there only when the build was given an address.
    static const QRegularExpression shape(QStringLiteral("^制作者：(.+?)(?:  ｜  联系邮箱：(.+))?$"));
    // The name is matched lazily, so it ends at the first separator followed by the address label,
    // and the anchors make the pattern cover the whole key. Without an address the optional group
    // takes no part and captured(2) is empty.
    const QRegularExpressionMatch match = shape.match(key);
    QVERIFY2(match.hasMatch(), qPrintable(key));
    const QString name = match.captured(1);
    const QString address = match.captured(2);
    QVERIFY(!key.contains(QLatin1String(".example")));

    QStringList expected;
    if (address.isEmpty()) {
        // A key with a different separator would still match, with the address swallowed into the
        // name; an @ in the name gives that away.
        QVERIFY(!name.contains(QLatin1Char('@')));
        expected = QStringList{key, QStringLiteral("製作者：%1").arg(name), QStringLiteral("制作者：%1").arg(name),
                               QStringLiteral("제작: %1").arg(name), QStringLiteral("Created by: %1").arg(name)};
    } else {
        QVERIFY(address.contains(QLatin1Char('@')));
        // The two-argument arg() fills both markers in one pass, so a percent sequence inside the
        // name is not replaced by the address. The separator differs too: English has the ASCII
        // bar, the other languages the full-width one.
        expected = QStringList{
            key,
            QStringLiteral("製作者：%1  ｜  聯絡信箱：%2").arg(name, address),
            QStringLiteral("制作者：%1  ｜  連絡先：%2").arg(name, address),
            QStringLiteral("제작: %1  ｜  이메일: %2").arg(name, address),
            QStringLiteral("Created by: %1  |  Email: %2").arg(name, address),
        };
    }
    QCOMPARE(row.texts, expected);
}

void TestTextCatalogues::fallbackRowsPinned()
{
    // Positions here count from 0, unlike the numbers in toolRowsPinned: a.at(80) is row 81 in the
    // messages of structure().
    const QList<Row> a = TextCatalogues::fallbackRowsA();
    const QList<Row> b = TextCatalogues::fallbackRowsB();

    QCOMPARE(a.at(80).key, QStringLiteral("已选 0 个 PSD / PSB"));
    // The extra parentheses keep the commas of the braced list from being read as further
    // arguments of the QCOMPARE macro.
    QCOMPARE(a.at(80).texts, (QStringList{"已選 0 個 PSD / PSB", "選択済み PSD / PSB: 0", "선택한 PSD / PSB 0개", "0 PSD / PSB selected"}));
    QCOMPARE(a.at(81).key, QStringLiteral("%1 个文件  |  %2  |  支持：%3"));
    QCOMPARE(a.at(81).texts, (QStringList{"%1 個檔案  |  %2  |  支援：%3", "%1 ファイル  |  %2  |  対応：%3",
                                          "파일 %1개  |  %2  |  지원: %3", "%1 files  |  %2  |  Supported: %3"}));
    QCOMPARE(a.at(82).key, QStringLiteral("已选 %1 个 PSD / PSB"));
    QCOMPARE(a.at(82).texts, (QStringList{"已選 %1 個 PSD / PSB", "選択済み PSD / PSB: %1", "선택한 PSD / PSB %1개", "%1 PSD / PSB selected"}));

    // "选择" stands in both tables with different Traditional Chinese texts.
    QCOMPARE(a.at(31).key, QStringLiteral("选择"));
    QCOMPARE(b.at(69).key, QStringLiteral("选择"));
    // Which text is shown therefore depends on the table that is asked. Merging the two tables
    // under one key would lose one of them.
    QCOMPARE(a.at(31).texts.first(), QStringLiteral("選取"));
    QCOMPARE(b.at(69).texts.first(), QStringLiteral("選擇"));

    // First and last keys of each table fix their order.
    QCOMPARE(a.first().key, QStringLiteral("智能归纳"));
    QCOMPARE(a.last().key, QStringLiteral("在当前文件夹中搜索..."));
    QCOMPARE(b.first().key, QStringLiteral("批量重命名"));
    QCOMPARE(b.last().key, QStringLiteral("Marrowby"));
}

void TestTextCatalogues::mapsMatchRowLists()
{
    const struct
    {
        QList<Row> rows;
        const QHash<QString, QStringList> &map;
    } tables[] = {
        {TextCatalogues::toolRows(), TextCatalogues::toolCatalogue()},
        {TextCatalogues::fallbackRowsA(), TextCatalogues::fallbackTableA()},
        {TextCatalogues::fallbackRowsB(), TextCatalogues::fallbackTableB()},
    };
    for (const auto &table : tables) {
        // Equal sizes plus a match for each row mean that the map holds these rows and nothing
        // else. A key missing from the map gives an empty list from value(), which differs from
        // the row's texts.
        QCOMPARE(table.map.size(), table.rows.size());
        for (const Row &row : table.rows)
            QCOMPARE(table.map.value(row.key), row.texts);
    }
}

// A key of the run-text tables that the tools catalogue also holds would never be reached; a
// text in English or Korean must hold no Han character.
void TestTextCatalogues::runTextsNeitherShadowedNorInTheWrongScript()
{
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    // Both lists are checked as one because runTextCatalogue() serves them together: a key in both
    // would leave only one entry in that map.
    const QList<Row> rows = TextCatalogues::runTextRows() + TextCatalogues::workerMessageRows();
    QSet<QString> keys;
    for (const Row &row : rows) {
        QVERIFY2(!TextCatalogues::toolCatalogue().contains(row.key), qPrintable(row.key));
        QVERIFY2(!keys.contains(row.key), qPrintable(row.key));
        keys.insert(row.key);
        // Slots 3 and 4 are Korean and English, in the order languagesOf gives for tables with
        // five slots.
        QVERIFY2(!row.texts.at(3).contains(han), qPrintable(row.texts.at(3)));
        QVERIFY2(!row.texts.at(4).contains(han), qPrintable(row.texts.at(4)));
    }
    // The keys were found unique above, so the combined map must have as many entries as the two
    // lists together; fewer would mean that rows are missing from it.
    QCOMPARE(TextCatalogues::runTextCatalogue().size(), rows.size());
}

QTEST_GUILESS_MAIN(TestTextCatalogues)
#include "tst_textcatalogues.moc"
