/*
 * Checks the bundled help documents, the header placed above them and the dialog that shows both.
 * The document cases read the Qt resources directly and follow the references inside them; the
 * header cases feed awkward text through headerHtml() and look at what a QTextDocument makes of
 * it. The dialog case stores a language, opens the real dialog of a tool window through
 * DialogDriver and compares its text with one put together here. Because that depends on the
 * stored language, init() clears the settings file, and languageSettingChanged() follows each
 * change to the store.
 */
#include "StandaloneToolWindow.h"

#include "DialogDriver.h"
#include "HelpContent.h"
#include "Localisation.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

using IntegratedTools::PsdSlim;

namespace {

const QString languageKey = QStringLiteral("general/language");
const QString slimmingSummary =
    QStringLiteral("Pellwick：添加文件或文件夹后开始处理。大量文件会自动分批，超出建议范围时会先提示。");
// Adding a code here demands a bundled document for it, with a text that differs from the others.
const QStringList languageCodes = {QStringLiteral("zh_CN"), QStringLiteral("zh_TW"),
                                   QStringLiteral("ja_JP"), QStringLiteral("ko_KR"),
                                   QStringLiteral("en_US")};

// A resource that cannot be opened gives an empty array, which documentIsBundled() rules out
// before it uses the bytes.
QByteArray resourceBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QTextBrowser keeps its content in a QTextDocument too, so text from here can be compared
// directly with what the dialog's browser returns.
QString plainTextOf(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace

class HelpDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void documentIsBundled_data();
    void documentIsBundled();
    void documentsDifferByLanguage();
    void missingDocumentGivesEmptyText();
    void headerShowsTitleAndSummaryLiterally_data();
    void headerShowsTitleAndSummaryLiterally();
    void dialogShowsDocumentOfStoredLanguage_data();
    void dialogShowsDocumentOfStoredLanguage();

private:
    QTemporaryDir settingsFolder;
};

void HelpDialogTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    // From here on a QSettings built without arguments works on Folivra/Folivra.ini in the
    // temporary folder, not on the user's own settings. Both calls must come before the first such
    // object, since setPath() does not affect existing ones.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
}

void HelpDialogTest::init()
{
    // QtTest calls init() before each data row, so a language stored by one row is gone for the
    // next. The path follows from the names set in initTestCase() and has to change with them.
    QFile::remove(settingsFolder.filePath(QStringLiteral("Folivra/Folivra.ini")));
    languageSettingChanged();
}

void HelpDialogTest::documentIsBundled_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &code : languageCodes)
        QTest::newRow(qPrintable(code)) << code;
}

// Each document is in the bundle, is valid UTF-8, and everything it refers to resolves: its
// images (screenshots in the same bundle) and its links (anchors in the same document).
void HelpDialogTest::documentIsBundled()
{
    QFETCH(QString, language);
    const QString resource = QStringLiteral(":/docs/help-rich-%1.html").arg(language);
    QCOMPARE(HelpContent::documentResource(language), resource);

    const QByteArray bytes = resourceBytes(resource);
    QVERIFY2(!bytes.isEmpty(), qPrintable(resource));
    // Used in place of QString::fromUtf8(), which replaces invalid bytes without a word.
    // hasError() tells something only after the conversion below has run.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    QVERIFY(!utf8.hasError());
    QCOMPARE(HelpContent::documentText(language), text);

    // Never shown; it serves to resolve the "qrc:" addresses as a text browser does.
    QTextBrowser browser;
    const QRegularExpression image(QStringLiteral("<img\\s+src=\"([^\"]+)\""));
    int images = 0;
    for (auto match = image.globalMatch(text); match.hasNext(); ++images) {
        const QString source = match.next().captured(1);
        QVERIFY2(source.startsWith(QLatin1String("qrc:/docs/")), qPrintable(source));
        const QVariant loaded = browser.loadResource(QTextDocument::ImageResource, QUrl(source));
        // A missing picture gives empty data and a damaged one gives data that cannot be decoded;
        // both end as a null image and fail here.
        QVERIFY2(!QImage::fromData(loaded.toByteArray()).isNull(), qPrintable(source));
    }
    // Guards the pattern: had it matched nothing, the loop would have checked nothing and the test
    // would still pass. The count of links below does the same.
    QVERIFY(images > 0);

    // All anchors are gathered before the links are checked, because a link may point to an anchor
    // further down.
    QSet<QString> anchors;
    const QRegularExpression anchor(QStringLiteral("<a name=\"([^\"]+)\""));
    for (auto match = anchor.globalMatch(text); match.hasNext();)
        anchors.insert(match.next().captured(1));
    const QRegularExpression link(QStringLiteral("<a href=\"([^\"]+)\""));
    int links = 0;
    for (auto match = link.globalMatch(text); match.hasNext(); ++links) {
        const QString target = match.next().captured(1);
        // For "#start", mid(1) gives "start", the form in which the names were collected. A link
        // that leaves the document fails at the missing "#".
        QVERIFY2(target.startsWith(u'#') && anchors.contains(target.mid(1)), qPrintable(target));
    }
    QVERIFY(links > 0);
}

void HelpDialogTest::documentsDifferByLanguage()
{
    // A set drops equal texts, so the sizes match only when no two documents read the same.
    // Comparing plain text keeps different markup or image names from counting as a difference.
    QSet<QString> texts;
    for (const QString &code : languageCodes)
        texts.insert(plainTextOf(HelpContent::documentText(code)));
    QCOMPARE(texts.size(), languageCodes.size());
}

void HelpDialogTest::missingDocumentGivesEmptyText()
{
    // An unknown code gets no substitute here, so the fallback to Chinese that the dialog shows
    // for "fr_FR" has to happen outside documentText().
    QVERIFY(HelpContent::documentText(QStringLiteral("fr_FR")).isEmpty());
    QVERIFY(HelpContent::documentText(QString()).isEmpty());
}

void HelpDialogTest::headerShowsTitleAndSummaryLiterally_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::newRow("markup") << "<b>Pell</b>wick" << "<i>添加</i> <script>x</script>";
    // Text that already looks escaped must be escaped again: "&amp;" goes in and "&amp;" has to be
    // seen, not "&".
    QTest::newRow("entities and quotes") << "A & B &amp; \"C\"" << "1 &lt; 2 'single'";
    // With two arg() calls in a row, the second would take the "%1" that came in with the title
    // for a place to fill.
    QTest::newRow("placeholders") << "%2 then %1" << "100% %1";
    QTest::newRow("empty summary") << "Pellwick" << "";
}

// The header is filled in one pass with escaped values: whatever title and summary hold is
// shown as text, never taken for markup or for a placeholder.
void HelpDialogTest::headerShowsTitleAndSummaryLiterally()
{
    QFETCH(QString, title);
    QFETCH(QString, summary);
    const QString header = HelpContent::headerHtml(title, summary);
    QVERIFY(header.startsWith(QLatin1String("<h1>")));
    QVERIFY(header.endsWith(QLatin1String("</p><hr/>")));

    QTextDocument document;
    document.setHtml(header);
    // The heading becomes the first block and the paragraph the second. Parsing undoes the
    // escaping, so the original strings must come back.
    QCOMPARE(document.firstBlock().text(), title);
    QCOMPARE(document.firstBlock().next().text(), summary);
}

void HelpDialogTest::dialogShowsDocumentOfStoredLanguage_data()
{
    QTest::addColumn<bool>("store");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("windowTitle");

    // Nothing stored: the system's language (CTest pins an English system).
    QTest::newRow("none stored") << false << QString() << "en_US" << "Help - Pellwick";
    QTest::newRow("zh_CN") << true << "zh_CN" << "zh_CN" << "帮助 - Pellwick";
    QTest::newRow("zh_TW") << true << "zh_TW" << "zh_TW" << "說明 - Pellwick";
    QTest::newRow("ja_JP") << true << "ja_JP" << "ja_JP" << "ヘルプ - Pellwick";
    QTest::newRow("ko_KR") << true << "ko_KR" << "ko_KR" << "도움말 - Pellwick";
    QTest::newRow("en_US") << true << "en_US" << "en_US" << "Help - Pellwick";
    // A stored value that is not one of the known codes leads to Simplified Chinese, not to the
    // system's language; letter case counts, so "en_us" in the next row is unknown as well.
    QTest::newRow("unknown code") << true << "fr_FR" << "zh_CN" << "帮助 - Pellwick";
    QTest::newRow("other letter case") << true << "en_us" << "zh_CN" << "帮助 - Pellwick";
    QTest::newRow("empty") << true << "" << "en_US" << "Help - Pellwick";
}

// The summary sentence is the same Simplified Chinese text in every language; the window title
// and the document follow the stored language.
void HelpDialogTest::dialogShowsDocumentOfStoredLanguage()
{
    QFETCH(bool, store);
    QFETCH(QString, stored);
    QFETCH(QString, document);
    QFETCH(QString, windowTitle);
    if (store)
        QSettings().setValue(languageKey, stored);
    // Comes before the window is built, so that window and dialog start out in this row's
    // language.
    languageSettingChanged();

    StandaloneToolWindow window(PsdSlim);
    window.show();

    // The dialog is gone when run() returns, so the lambda copies what it sees into these. The
    // checks wait until then because a failing QVERIFY inside the lambda would leave only the
    // lambda, not the test.
    QString seenTitle;
    QSize seenSize;
    QString seenText;
    QList<QDialogButtonBox::StandardButton> seenButtons;
    bool closedByButton = false;
    DialogDriver driver;
    driver.run(
        &window,
        [&](QDialog *dialog) {
            seenTitle = dialog->windowTitle();
            seenSize = dialog->size();
            if (auto *browser = dialog->findChild<QTextBrowser *>())
                seenText = browser->toPlainText();
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            // Leaving the dialog open is allowed here: the driver rejects it, and the empty button
            // list fails the comparison below.
            if (!buttons)
                return;
            for (QAbstractButton *button : buttons->buttons())
                seenButtons << buttons->standardButton(button);
            if (QPushButton *close = buttons->button(QDialogButtonBox::Close)) {
                // click() acts at once, so the next line sees whether the button itself closed the
                // dialog, before the driver's own reject() gets a turn.
                close->click();
                closedByButton = !dialog->isVisible();
            }
        },
        [&] { window.showHelpDialog(); });

    QVERIFY(driver.found);
    QCOMPARE(seenTitle, windowTitle);
    QCOMPARE(seenSize, QSize(980, 720));
    QCOMPARE(seenButtons, QList<QDialogButtonBox::StandardButton>({QDialogButtonBox::Close}));
    QVERIFY(closedByButton);

    // The header is spelled out instead of taken from headerHtml(), so an error there cannot
    // appear on both sides. arg() is applied before the document is appended, so a percent sign in
    // the document is not taken for a placeholder.
    const QString expected = plainTextOf(
        QStringLiteral("<h1>Pellwick</h1><p>%1</p><hr/>").arg(slimmingSummary)
        + QString::fromUtf8(resourceBytes(QStringLiteral(":/docs/help-rich-%1.html").arg(document))));
    QCOMPARE(seenText, expected);
    QVERIFY(seenText.startsWith(QStringLiteral("Pellwick\n") + slimmingSummary));

    // Each opening builds a new dialog and destroys it afterwards.
    QCoreApplication::processEvents();
    QVERIFY(window.findChildren<QDialog *>().isEmpty());
}

// The window and the text browser are widgets and need a QApplication, which QTEST_GUILESS_MAIN
// would not create.
QTEST_MAIN(HelpDialogTest)
#include "tst_helpdialog.moc"
