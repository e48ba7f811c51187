// The page of a first start: no language stored yet. Registered once per system locale (LC_ALL);
// after a run through the stand-in worker, every text on the page must be the one the page shows
// when the system's language is chosen in the settings, and nothing is stored meanwhile.

#include "FolivraVersion.h"
#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "RunTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString languageKey = QStringLiteral("general/language");

// The language a person on this system should see, by the system locale's name.
struct Expectation
{
    const char *system;
    const char *code;
};
const Expectation expectations[] = {
    {"en_US", "en_US"}, {"en_GB", "en_US"}, {"fr_FR", "en_US"}, {"pt_BR", "en_US"},
    {"zh_CN", "zh_CN"}, {"zh_SG", "zh_CN"}, {"zh_HK", "zh_TW"}, {"zh_TW", "zh_TW"},
    {"zh_MO", "zh_TW"}, {"ja_JP", "ja_JP"}, {"ko_KR", "ko_KR"},
};

// Han ideographs, kana and Hangul: none of them belongs on an English page.
bool hasCjk(const QString &text)
{
    static const QRegularExpression cjk(
        QStringLiteral("[\\x{3040}-\\x{30ff}\\x{3400}-\\x{9fff}\\x{ac00}-\\x{d7af}\\x{ff00}-\\x{ffef}]"));
    return text.contains(cjk);
}

} // namespace

class FirstStartLanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onePageOneLanguage();

private:
    QStringList pageTextsAfterARun();

    TestSupport::Sandbox sandbox;
    QString workerLog;
    QString workerPath;
};

void FirstStartLanguageTest::initTestCase()
{
    // The run's three documents go to one worker, whose script reports on all three.
    qputenv("FOLIVRA_SLIMMING_PROCESSES", "1");
    QVERIFY(sandbox.enter());
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    RunTest::useStandInSlimmingWorker(sandbox, workerPath, workerLog);
    QVERIFY(RunTest::installProgram(QStringLiteral(FAKE_REPORT_WORKER), workerPath));
}

// Every text a person reads on the page after a run of three documents (one failed), with the
// clock readings and the documents' folder taken out.
QStringList FirstStartLanguageTest::pageTextsAfterARun()
{
    QTemporaryDir documents;
    if (!documents.isValid())
        return {};
    const QStringList paths = RunTest::makeDocuments(documents.path(), 3);
    RunTest::setWorkerScript(
        documents.path(),
        QStringLiteral("out PROGRESS\t50\t300\t读取：doc0.psd\n"
                       "out LOG\t已完成：doc0.psd；清理元数据 2 项；嵌入对象 0 个；节省 120 字节\n"
                       "out ITEM\tok\t{file0}\n"
                       "out LOG\t处理失败：doc1.psd（format: 文档为只读，未作改动）\n"
                       "out ITEM\tfailed\t{file1}\n"
                       "out PROGRESS\t300\t300\t完成：doc2.psd\n"
                       "out ITEM\tok\t{file2}\n"
                       "out DONE\t{\"exported\":2,\"skipped\":0,\"failed\":1,\"bytesSaved\":1310720}\n"
                       "exit 4"));

    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.resize(1100, 800);
    page.addPaths(paths, false);
    page.startButton->click();
    if (!QTest::qWaitFor([&] { return page.startButton->isEnabled()
                                      && !page.tickTimer->isActive(); }, 30000))
        return {};

    QStringList texts;
    for (const QLabel *label : page.findChildren<QLabel *>())
        texts << label->objectName() + QLatin1Char('=') + label->text() + label->toolTip();
    for (const QAbstractButton *button : page.findChildren<QAbstractButton *>())
        texts << button->objectName() + QLatin1Char('=') + button->text() + button->toolTip();
    for (const QGroupBox *box : page.findChildren<QGroupBox *>())
        texts << box->objectName() + QLatin1Char('=') + box->title();
    const QTreeWidgetItem *header = page.fileList->headerItem();
    for (int column = 0; column < header->columnCount(); ++column)
        texts << QStringLiteral("header=") + header->text(column);
    for (int row = 0; row < page.fileList->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = page.fileList->topLevelItem(row);
        for (int column = 0; column < item->columnCount(); ++column)
            texts << QStringLiteral("row=") + item->text(column) + item->toolTip(column);
    }
    texts << RunTest::logLines(page);

    static const QRegularExpression clock(QStringLiteral("\\d\\d:\\d\\d:\\d\\d"));
    for (QString &text : texts) {
        text.replace(QDir::toNativeSeparators(documents.path()), QStringLiteral("<folder>"));
        text.replace(documents.path(), QStringLiteral("<folder>"));
        text.replace(clock, QStringLiteral("<clock>"));
    }
    return texts;
}

void FirstStartLanguageTest::onePageOneLanguage()
{
    const QString system = QLocale::system().name();
    const Expectation *match = nullptr;
    for (const Expectation &e : expectations)
        if (system == QLatin1String(e.system))
            match = &e;
    if (!match)
        QSKIP(qPrintable(QStringLiteral("no expectation for the system locale %1").arg(system)));
    const QString expected = QString::fromLatin1(match->code);

    QSettings().remove(languageKey);
    QSettings().sync();
    languageSettingChanged();
    const QStringList firstStart = pageTextsAfterARun();
    QVERIFY(!firstStart.isEmpty());
    QVERIFY2(!QSettings().contains(languageKey), "a first start stored a language by itself");
    QCOMPARE(languageCode(), expected);

    PageTest::setLanguage(expected);
    const QStringList chosen = pageTextsAfterARun();
    QSettings().remove(languageKey);
    languageSettingChanged();
    QCOMPARE(firstStart.size(), chosen.size());
    for (qsizetype i = 0; i < firstStart.size(); ++i)
        QCOMPARE(firstStart.at(i), chosen.at(i));

    if (expected == QLatin1String("en_US")) {
        for (const QString &text : firstStart)
            QVERIFY2(!hasCjk(text), qPrintable(QStringLiteral("not English: ") + text));
    }
}

QTEST_MAIN(FirstStartLanguageTest)
#include "tst_firststartlanguage.moc"
