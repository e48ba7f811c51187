// The worker's table of the texts it writes for the window, against the window's table of the
// forms it recognises: every text the worker can write is recognised as the form of the same name,
// with the values that went into it, and the window knows no form the worker never writes.
#include "protocol/workermessages.h"
#include "base/failure.h"
#include "base/messages.h"

#include <QtTest>

namespace {

const Protocol::WorkerMessageForm* windowForm(const char* name) {
    for (const Protocol::WorkerMessageForm& form : Protocol::workerMessageForms())
        if (qstrcmp(form.id, name) == 0) return &form;
    return nullptr;
}

// A value of the kind a placeholder letter names, different for each placeholder.
std::string sampleValue(char kind, int number) {
    switch (kind) {
    case 'n':
        return std::to_string(-3 + 17 * number);
    case 'w':
        return "FormatError";
    default:  // a name with blanks and a dot, as a file or layer may have
        return "第 " + std::to_string(number) + " 层 copy.psd";
    }
}

}  // namespace

class TestWorkerMessages : public QObject {
    Q_OBJECT
private slots:
    void everyWorkerTextIsRecognised();
    void everyWindowFormIsWritten();
    void everyFailureKindFitsTheFailedForm();
    void valuesAreFilledOnce();
};

void TestWorkerMessages::everyWorkerTextIsRecognised() {
    for (const slim::message_row& row : slim::message_table()) {
        const Protocol::WorkerMessageForm* form = windowForm(row.name);
        if (!row.recognised) {
            QVERIFY2(!form, row.name);
            const std::string text = slim::text_of(row.id, {"5"});
            QVERIFY2(!Protocol::recogniseWorkerMessage(QString::fromStdString(text)).form, row.name);
            continue;
        }
        QVERIFY2(form, row.name);
        QCOMPARE(QString::fromUtf8(form->pattern), QString::fromUtf8(row.pattern));

        std::vector<std::string> values;
        QStringList expected;
        for (int i = 0; form->placeholders[i]; ++i) {
            values.push_back(sampleValue(form->placeholders[i], i + 1));
            expected << QString::fromStdString(values.back());
        }
        const QString text = QString::fromStdString(slim::text_of(row.id, values));
        const Protocol::RecognisedWorkerMessage recognised = Protocol::recogniseWorkerMessage(text);
        QVERIFY2(recognised.form, qPrintable(text));
        QCOMPARE(QString::fromUtf8(recognised.form->id), QString::fromUtf8(row.name));
        QCOMPARE(recognised.values, expected);
    }
}

void TestWorkerMessages::everyWindowFormIsWritten() {
    for (const Protocol::WorkerMessageForm& form : Protocol::workerMessageForms()) {
        bool written = false;
        for (const slim::message_row& row : slim::message_table())
            written = written || (row.recognised && qstrcmp(row.name, form.id) == 0);
        QVERIFY2(written, form.id);
    }
}

void TestWorkerMessages::everyFailureKindFitsTheFailedForm() {
    for (int k = 0; k <= int(slim::failure_kind::other); ++k) {
        const char* kind = slim::failure_kind_name(slim::failure_kind(k));
        const QString text = QString::fromStdString(
            slim::text_of(slim::message::failed, {"a.psd", kind, "文档为只读，未作改动"}));
        const Protocol::RecognisedWorkerMessage recognised = Protocol::recogniseWorkerMessage(text);
        QVERIFY2(recognised.form && qstrcmp(recognised.form->id, "failed") == 0, qPrintable(text));
        QCOMPARE(recognised.values.value(1), QString::fromLatin1(kind));
    }
}

void TestWorkerMessages::valuesAreFilledOnce() {
    QCOMPARE(slim::text_of(slim::message::embedded_cleaned, {"%2 layer", "7"}), std::string("嵌入对象已清理：%2 layer，节省 7 字节"));
    // A missing value leaves its placeholder.
    QCOMPARE(slim::text_of(slim::message::step_read), std::string("读取：%1"));
}

QTEST_GUILESS_MAIN(TestWorkerMessages)
#include "tst_worker_messages.moc"
