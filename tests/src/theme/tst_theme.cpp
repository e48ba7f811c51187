// The tool-page style sheet, the colour table and the light/dark derivation.

#include "Theme.h"

#include <QApplication>
#include <QLabel>
#include <QPoint>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>
#include <QtTest>

// The theme flag is a property of the one application object, which the tests share, so a test
// that sets it relies on `cleanup` to clear it again.
class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void toolPageStyleSheetShape();
    void colourTableShape();
    void derivation_data();
    void derivation();
    void themeFlag_data();
    void themeFlag();
    void newPageInLightThemeKeepsSheetExactly();
    void newPageInDarkTheme();
    void applyThemeDerivesFromStoredBase();
    void applyThemeToWidgetTreeReachesEveryDescendant();
};

// Qt Test runs this after every test function and data row. Setting an invalid QVariant removes a
// dynamic property, so the next test starts with the flag absent, not merely false.
void TestTheme::cleanup()
{
    qApp->setProperty(themeDarkProperty, QVariant());
}

void TestTheme::toolPageStyleSheetShape()
{
    const QString sheet = toolPageStyleSheet();
    // The exact length catches edits that the fragment checks below miss, so a deliberate change
    // to the sheet has to update this number. The two brace counts must agree, or a rule would be
    // left open.
    QCOMPARE(sheet.size(), 2602);
    QCOMPARE(sheet.count(QLatin1Char('{')), 27);
    QCOMPARE(sheet.count(QLatin1Char('}')), 27);
    // The text views' rule as it always stood, and the same look for the plain-text run log.
    QVERIFY(sheet.contains(QStringLiteral(
        "QTextEdit { background:#ffffff; border:1px solid #cbd5e1; font-family:Consolas,'Microsoft YaHei UI'; }"
        "QPlainTextEdit { background:#ffffff; border:1px solid #cbd5e1; font-family:Consolas,'Microsoft YaHei UI'; }")));
    // The start button looks disabled while a run is in progress.
    QVERIFY(sheet.contains(QStringLiteral(
        "QPushButton#toolStart:disabled { color:#6b7788; background:#cbd3df; border-color:#cbd3df; }")));
    QVERIFY(sheet.startsWith(QStringLiteral("QWidget { background:#f6f8fb; color:#243044; }QWidget#standaloneToolPageHeader {")));
    QVERIFY(sheet.contains(QStringLiteral(
        "}QCheckBox::indicator:checked { border-color:#2563eb; background:#2563eb; "
        "image:url(:/branding/assets/dossier-icons/checkbox-check.png); }QCheckBox::indicator:disabled {")));
    QVERIFY(sheet.contains(QStringLiteral("QTreeWidget#integratedToolDropList[dropActive=true] { border:2px dashed #2563eb; background:#eff6ff; }")));
    QVERIFY(sheet.endsWith(QStringLiteral("}QProgressBar::chunk { background:#5d7da8; }")));
}

void TestTheme::colourTableShape()
{
    const auto &table = themeColourTable();
    QCOMPARE(table.size(), 56);
    static const QRegularExpression colour(QStringLiteral("^#[0-9a-f]{6}$"));
    // A light colour may stand in the table only once, or its dark partner would be ambiguous.
    // Dark colours may repeat: rows 40 to 43 all end at #aebaca, so going back to light cannot
    // always recover the colour that went in.
    QSet<QString> lights;
    for (const auto &pair : table) {
        QVERIFY2(colour.match(pair.first).hasMatch(), qPrintable(pair.first));
        QVERIFY2(colour.match(pair.second).hasMatch(), qPrintable(pair.second));
        QVERIFY2(!lights.contains(pair.first), qPrintable(pair.first + QStringLiteral(" twice on the light side")));
        lights.insert(pair.first);
    }
    // Positions are pinned because the order of the pairs decides results; the index counts from
    // 0, so `at(35)` is the 36th pair.
    QCOMPARE(table.at(1), qMakePair(QStringLiteral("#f7f8fa"), QStringLiteral("#202731")));
    QCOMPARE(table.at(35), qMakePair(QStringLiteral("#aebaca"), QStringLiteral("#66788f")));
    for (int i = 40; i <= 43; ++i)
        QCOMPARE(table.at(i).second, QStringLiteral("#aebaca"));
    QCOMPARE(table.last(), qMakePair(QStringLiteral("#72a9d7"), QStringLiteral("#60a5fa")));
}

void TestTheme::derivation_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("expected");

    QTest::newRow("dark: first rule") << "QWidget { background:#f6f8fb; color:#243044; }" << true
                                      << "QWidget { background:#202731; color:#d7e0ea; }";
    QTest::newRow("dark: title colour") << "color:#172b4d;" << true << "color:#f2f5f9;";
    QTest::newRow("dark: upper case in, lower case out") << "background:#F6F8FB" << true << "background:#202731";
    QTest::newRow("dark: #aebaca") << "#aebaca" << true << "#66788f";
    // The expected values follow from replacing pair by pair in table order. Pair 41 turns #526275
    // into #aebaca, and pair 36, which would turn #aebaca into #66788f, has already had its turn,
    // so the result stays #aebaca. Moving pair 36 behind these four would change it.
    QTest::newRow("dark: pairs 41 to 44 end at #aebaca") << "#526275 #40516a #41566e #36506d" << true
                                                         << "#aebaca #aebaca #aebaca #aebaca";
    QTest::newRow("dark: colours outside the table") << "#edf4ff #283445 #5d7da8" << true << "#edf4ff #283445 #5d7da8";
    QTest::newRow("light: #aebaca") << "#aebaca" << false << "#526275";
    QTest::newRow("light: #AEBACA") << "#AEBACA" << false << "#526275";
    // Going to light, the same order chains two pairs: pair 36 turns #66788f into #aebaca, then
    // pair 41 turns that into #526275.
    QTest::newRow("light: #66788f") << "#66788f" << false << "#526275";
    QTest::newRow("light: shared dark colour takes the first pair") << "#202731" << false << "#f7f8fa";
    QTest::newRow("light: colours outside the table") << "#edf4ff #283445 #5d7da8" << false << "#edf4ff #283445 #5d7da8";
    QTest::newRow("empty sheet") << "" << true << "";
}

void TestTheme::derivation()
{
    QFETCH(QString, sheet);
    QFETCH(bool, dark);
    QFETCH(QString, expected);
    QCOMPARE(themeStyleSheet(sheet, dark), expected);
}

void TestTheme::themeFlag_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("dark");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
    // Text is converted by its meaning: being non-empty is not enough, so "false" gives false.
    QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
    QTest::newRow("not convertible") << QVariant(QPoint(1, 1)) << false;
}

void TestTheme::themeFlag()
{
    QFETCH(QVariant, value);
    QFETCH(bool, dark);
    qApp->setProperty(themeDarkProperty, value);
    QCOMPARE(isDarkTheme(), dark);
}

void TestTheme::newPageInLightThemeKeepsSheetExactly()
{
    QWidget page;
    applyToolPageStyle(&page);
    // Running a light sheet through the light derivation can alter it, as #aebaca becoming #526275
    // shows, so the page has to carry the sheet's exact text.
    QCOMPARE(page.styleSheet(), toolPageStyleSheet());
    QCOMPARE(page.property(themeBaseStyleProperty).toString(), toolPageStyleSheet());
}

void TestTheme::newPageInDarkTheme()
{
    // The flag has to be set before the style is applied, as that call picks the page's sheet; the
    // stored base stays the light text.
    qApp->setProperty(themeDarkProperty, true);
    QWidget page;
    applyToolPageStyle(&page);
    const QString sheet = page.styleSheet();
    QCOMPARE(page.property(themeBaseStyleProperty).toString(), toolPageStyleSheet());
    QCOMPARE(sheet, themeStyleSheet(toolPageStyleSheet(), true));
    QVERIFY(sheet.startsWith(QStringLiteral("QWidget { background:#202731; color:#d7e0ea; }")));
    QVERIFY(sheet.contains(QStringLiteral("QLabel#toolTitle { color:#f2f5f9;")));
    // Only colours in the table change: #edf4ff is not in it and so stays beside the derived
    // #60a5fa.
    QVERIFY(sheet.contains(QStringLiteral("QPushButton:hover { color:#60a5fa; background:#edf4ff;")));
    QVERIFY(sheet.endsWith(QStringLiteral("QProgressBar { background:#283445; border:0; height:7px; text-align:center; }"
                                          "QProgressBar::chunk { background:#5d7da8; }")));
}

void TestTheme::applyThemeDerivesFromStoredBase()
{
    const QString light = QStringLiteral("QLabel { color:#243044; background:#ffffff; }");
    QLabel label;
    label.setStyleSheet(light);

    // The label has no stored base yet, so this call takes its present sheet as the base before
    // deriving the dark one.
    applyThemeToWidget(true, &label);
    QCOMPARE(label.styleSheet(), QStringLiteral("QLabel { color:#d7e0ea; background:#202731; }"));
    QCOMPARE(label.property(themeBaseStyleProperty).toString(), light);

    // Deriving from the dark sheet would give #f7f8fa for the background; the stored base gives
    // the original white back.
    applyThemeToWidget(false, &label);
    QCOMPARE(label.styleSheet(), light);

    applyThemeToWidget(true, nullptr);
}

void TestTheme::applyThemeToWidgetTreeReachesEveryDescendant()
{
    const QString light = QStringLiteral("* { color:#172b4d; }");
    const QString dark = QStringLiteral("* { color:#f2f5f9; }");

    QWidget root;
    auto *child = new QWidget(&root);
    auto *grandchild = new QLabel(child);
    auto *bare = new QLabel(&root); // no sheet of its own: its base is the empty text
    // The cast gives the braced list one element type, without which the loop could not deduce it.
    for (QWidget *widget : {&root, child, static_cast<QWidget *>(grandchild)})
        widget->setStyleSheet(light);

    applyThemeToWidgetTree(&root, true);
    QCOMPARE(root.styleSheet(), dark);
    QCOMPARE(child->styleSheet(), dark);
    QCOMPARE(grandchild->styleSheet(), dark);
    QCOMPARE(bare->styleSheet(), QString());
    // An empty text is still a valid QVariant, so this tells a widget that was visited from one
    // that was passed over.
    QVERIFY(bare->property(themeBaseStyleProperty).isValid());

    applyThemeToWidgetTree(&root, false);
    QCOMPARE(root.styleSheet(), light);
    QCOMPARE(grandchild->styleSheet(), light);

    // A root that is null or no widget has to be tolerated; reaching the end without a crash is
    // the whole check.
    applyThemeToWidgetTree(nullptr, true);
    QObject notAWidget;
    applyThemeToWidgetTree(&notAWidget, true);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
