// The worker's messages in the window's languages: every text the worker writes is recognised as
// one of the known forms, and comes out in each language with the same values.

#include "Localisation.h"
#include "WorkerMessageText.h"
#include "protocol/workermessages.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The names are written to the language setting exactly as they stand here. The first one is the
// language in which the worker writes its lines.
const QStringList languages = {"zh_CN", "zh_TW", "ja_JP", "ko_KR", "en_US"};

// Takes the values out of a shown text, so that a Chinese file or layer name is not mistaken for
// untranslated text. They go in list order and may cut into each other: removing "2" turns "-12"
// into "-1", which does not matter to a search for Han characters.
QString withoutValues(QString text, const QStringList &values)
{
    for (const QString &value : values)
        text.replace(value, QString());
    return text;
}

} // namespace

// Follows a worker line through two steps: Protocol::recogniseWorkerMessage finds its form and
// values, and workerMessageText gives the text for the stored language. That language is shared by
// the whole process, so each test that shows text stores one and calls languageSettingChanged
// first, and does not rely on what another test left. everyWorkerTextHasAForm goes the other way,
// from the worker's sources to the forms.
class TestWorkerMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyWorkerLineInEveryLanguage_data();
    void everyWorkerLineInEveryLanguage();
    void unknownLinesAsReceived();
    void everyWorkerTextHasAForm();
    void fillingIsOnePass();

private:
    QTemporaryDir settingsFolder;
};

void TestWorkerMessages::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    // The tests below store a language through a plain QSettings(), which uses the default format
    // and user scope. Without this redirection they would write outside the temporary folder.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    // A plain QSettings() finds its file by these two names, so they are set before the first one
    // is made.
    QCoreApplication::setOrganizationName(QStringLiteral("FolivraTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_workermessages"));
}

// One line of each kind the worker writes (job_loop.cpp, process_file.cpp, clean_document.cpp,
// xmp.cpp), with the values the translation must keep, including names that look like the
// form's own punctuation.
void TestWorkerMessages::everyWorkerLineInEveryLanguage_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("form");
    // Holds only what must survive unchanged in each language, not necessarily all the recognised
    // values. A Chinese reason, as in the VerifyError row, is left out because it has to be
    // translated itself.
    QTest::addColumn<QStringList>("values");

    QTest::newRow("completed") << "已完成：海报.psd；清理元数据 2 项；嵌入对象 1 个；节省 -12 字节"
                               << "completed" << QStringList{"海报.psd", "2", "1", "-12"};
    // The name contains the separator of the form, so recognition must not end the name at the
    // first one: "a；b.psd" has to come out whole.
    QTest::newRow("completed, name with ；") << "已完成：a；b.psd；清理元数据 0 项；嵌入对象 0 个；节省 0 字节"
                                            << "completed" << QStringList{"a；b.psd", "0", "0", "0"};
    QTest::newRow("failed, system reason")
        << "处理失败：broken.psd（FormatError: not a Photoshop document）" << "failed"
        << QStringList{"broken.psd", "FormatError", "not a Photoshop document"};
    QTest::newRow("failed, IO reason")
        << "处理失败：gone.psd（IOError: No such file or directory）" << "failed"
        << QStringList{"gone.psd", "IOError", "No such file or directory"};
    QTest::newRow("failed, structure changed")
        << "处理失败：a.psd（VerifyError: 保存前后文档尺寸或图层结构不一致）" << "failed"
        << QStringList{"a.psd", "VerifyError"};
    QTest::newRow("failed, memory") << "处理失败：big.psb（MemoryError: not enough memory）" << "failed"
                                    << QStringList{"big.psb", "MemoryError", "not enough memory"};
    QTest::newRow("recovered") << "已从上次中断时的备份恢复：Poster.psd" << "recovered" << QStringList{"Poster.psd"};
    QTest::newRow("malformed XMP kept") << "XMP 数据格式异常，已保留原数据" << "xmpKept" << QStringList{};
    QTest::newRow("embedded scanned") << "深度扫描：第 2 层嵌入对象 → Logo (copy)" << "embeddedScanned"
                                      << QStringList{"2", "Logo (copy)"};
    QTest::newRow("embedded cleaned") << "嵌入对象已清理：图层 1，节省 4096 字节" << "embeddedCleaned"
                                      << QStringList{"图层 1", "4096"};
    QTest::newRow("embedded skipped, nesting")
        << "跳过无法安全处理的嵌入对象：Deep（embedded documents nested deeper than 16 levels）"
        << "embeddedSkipped" << QStringList{"Deep", "embedded documents nested deeper than 16 levels"};
    // The reason is itself a message that repeats the object's name. In Korean and English only
    // the name may keep Han characters, so this inner text has to be translated too.
    QTest::newRow("embedded skipped, structure")
        << "跳过无法安全处理的嵌入对象：Inner（嵌入对象结构校验失败：Inner）" << "embeddedSkipped"
        << QStringList{"Inner"};
    QTest::newRow("failed, locked") << "处理失败：a.psd（LockError: 文档正由另一个进程处理，未作改动）" << "failed"
                                    << QStringList{"a.psd", "LockError"};
    QTest::newRow("failed, read-only") << "处理失败：a.psd（PermissionError: 文档为只读，未作改动）" << "failed"
                                       << QStringList{"a.psd", "PermissionError"};
    QTest::newRow("failed, in use") << "处理失败：a.psd（FileInUse: 文件正被其他程序打开，未作任何改动）" << "failed"
                                    << QStringList{"a.psd", "FileInUse"};
    QTest::newRow("failed, read-only attribute")
        << "处理失败：a.psd（ReadOnly: 文件带有只读属性，未作任何改动）" << "failed" << QStringList{"a.psd", "ReadOnly"};
    QTest::newRow("failed, hard links")
        << "处理失败：a.psd（LinkError: 文档有多个硬链接，替换会使其他链接保留旧内容，未作改动）" << "failed"
        << QStringList{"a.psd", "LinkError"};
    QTest::newRow("failed, owner not kept")
        << "处理失败：a.psd（PermissionError: 无法为新文件保留文档的所有者或所属组，未作改动）" << "failed"
        << QStringList{"a.psd", "PermissionError"};
    // This reason joins a Chinese text and a detail in English. The Chinese half still has to be
    // translated, although the detail can be any text.
    QTest::newRow("skipped, linked entry unreadable")
        << "跳过无法安全处理的嵌入对象：Logo（链接文件条目无法读取：descriptor ends early）" << "embeddedSkipped"
        << QStringList{"Logo"};
    QTest::newRow("step read") << "读取：a.psd" << "stepRead" << QStringList{"a.psd"};
    QTest::newRow("step clean") << "清理文档元数据：a.psd" << "stepCleanMetadata" << QStringList{"a.psd"};
    QTest::newRow("step embedded") << "完成嵌入对象扫描：a.psd" << "stepEmbeddedScanned" << QStringList{"a.psd"};
    QTest::newRow("step write") << "写入优化文件：a.psd" << "stepWrite" << QStringList{"a.psd"};
    QTest::newRow("step verify") << "校验图层结构：a.psd" << "stepVerify" << QStringList{"a.psd"};
    QTest::newRow("step done") << "完成：a.psd" << "stepDone" << QStringList{"a.psd"};
    // The name starts with the words of another form. The line has to count as a failed step by
    // its own beginning, with the rest kept whole as the name.
    QTest::newRow("step failed") << "失败：完成：x.psd" << "stepFailed" << QStringList{"完成：x.psd"};
    QTest::newRow("nothing to do") << "没有可处理的 PSD/PSB 文件" << "nothingToDo" << QStringList{};
}

void TestWorkerMessages::everyWorkerLineInEveryLanguage()
{
    QFETCH(QString, line);
    QFETCH(QString, form);
    QFETCH(QStringList, values);

    const Protocol::RecognisedWorkerMessage recognised = Protocol::recogniseWorkerMessage(line);
    // Checked first, because an unrecognised line has no form and the next line reads its id.
    // QVERIFY2 leaves the function when it fails.
    QVERIFY2(recognised.form, qPrintable(line));
    QCOMPARE(QString::fromLatin1(recognised.form->id), form);
    // This is membership in a list, so a value must have been captured exactly, not just as part
    // of a longer one. Additional captured values, such as a Chinese reason, are allowed.
    for (const QString &value : values)
        QVERIFY2(recognised.values.contains(value), qPrintable(value));

    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    QSet<QString> texts;
    for (const QString &language : languages) {
        // The language has to be stored before languageSettingChanged() is called; the text asked
        // for afterwards must be in the new language.
        QSettings().setValue(QStringLiteral("general/language"), language);
        languageSettingChanged();
        const QString shown = workerMessageText(line);
        const QString at = language + QStringLiteral(": ") + shown;
        // The worker writes Simplified Chinese, so in that language the line must come back
        // unchanged, character for character.
        if (language == QLatin1String("zh_CN"))
            QCOMPARE(shown, line);
        for (const QString &value : values)
            QVERIFY2(shown.contains(value), qPrintable(at));
        // Apart from the values (names may be Chinese), nothing of the Chinese is left.
        if (language == QLatin1String("en_US") || language == QLatin1String("ko_KR"))
            QVERIFY2(!withoutValues(shown, values).contains(han), qPrintable(at));
        // Equal texts collapse in the set, so its size is the number of different texts. A form
        // that showed the Chinese line in several languages would bring it below the limit.
        texts.insert(shown);
    }
    // Five languages, five texts (Traditional Chinese may share a form with Japanese only by
    // chance; every form here differs).
    QVERIFY2(texts.size() >= 4, qPrintable(line));
}

void TestWorkerMessages::unknownLinesAsReceived()
{
    QSettings().setValue(QStringLiteral("general/language"), QStringLiteral("en_US"));
    languageSettingChanged();
    // Lines that come close to a form must not be half translated. The third one has x where the
    // form of finished files has a number, so it has to come back whole.
    for (const QString &line : {QStringLiteral("something new from the worker"), QStringLiteral("已完成"),
                                QStringLiteral("已完成：a.psd；清理元数据 x 项；嵌入对象 0 个；节省 0 字节"),
                                QStringLiteral("读取：a.psd trailing?\t"), QString()}) {
        if (line == QStringLiteral("读取：a.psd trailing?\t")) {
            // Any text is a name: this one is the read step.
            QCOMPARE(workerMessageText(line), QStringLiteral("Reading: a.psd trailing?\t"));
            continue;
        }
        QCOMPARE(workerMessageText(line), line);
    }
}

// Every Chinese text in the worker's sources is part of a form: a worker message added without a
// form (and its texts) fails here.
void TestWorkerMessages::everyWorkerTextHasAForm()
{
    // A literal is a run of ordinary characters or backslash pairs, so an escaped quote does not
    // end it. The text is captured as written in the source, with its escapes not decoded.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    QString patterns;
    // The line break after each pattern keeps a literal from matching across the end of one
    // pattern and the start of the next.
    for (const Protocol::WorkerMessageForm &form : Protocol::workerMessageForms())
        patterns += QString::fromUtf8(form.pattern) + QLatin1Char('\n');

    int seen = 0;
    // The folder comes in as a macro that must be a string literal, since QStringLiteral is
    // applied to it.
    QDirIterator it(QStringLiteral(WORKER_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The command line's own texts go to a terminal in the terminal's language, never
        // through the report lines to the window.
        if (file.fileName().contains(QLatin1String("/worker/cli/")))
            continue;
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (int number = 0; number < lines.size(); ++number) {
            // Keeps only the part before the first "//", so that quoted Chinese text in comments
            // does not count as a message.
            const QString code = lines.at(number).section(QStringLiteral("//"), 0, 0);
            for (auto match = literal.globalMatch(code); match.hasNext();) {
                const QString text = match.next().captured(1);
                if (!text.contains(han))
                    continue;
                ++seen;
                // A literal need only be a piece of some pattern, because the worker may put a
                // line together from several literals.
                QVERIFY2(patterns.contains(text),
                         qPrintable(QStringLiteral("%1:%2: \"%3\" is in no worker message form")
                                        .arg(file.fileName()).arg(number + 1).arg(text)));
            }
        }
    }
    // Finding no literals at all would satisfy the loop, for example with a wrong folder. This
    // limit makes sure that worker texts were really read.
    QVERIFY(seen > 10);
}

void TestWorkerMessages::fillingIsOnePass()
{
    // The value "a%2" looks like a marker and must stay as it is. Filling in two passes would give
    // "b then ab, 100%". The percent sign without a digit after it also stays.
    QCOMPARE(Protocol::fillWorkerMessage(QStringLiteral("%2 then %1, 100%"), {"a%2", "b"}),
             QStringLiteral("b then a%2, 100%"));
}

QTEST_GUILESS_MAIN(TestWorkerMessages)
#include "tst_workermessages.moc"
