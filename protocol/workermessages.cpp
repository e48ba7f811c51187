/*
 * Turns a worker's message text back into the form it was written from plus its placeholder
 * values, and fills such values into a pattern. The table of forms is the shared source: each
 * pattern is compiled into an anchored regular expression, and recognition tries them in table
 * order until one matches. The values come back ordered by placeholder number, not by position in
 * the text, so they can fill a pattern that places its placeholders differently.
 */
#include "protocol/workermessages.h"

#include <QRegularExpression>

namespace Protocol {

namespace {

// The table of the worker's messages. Keep it in step with the worker's texts: a test feeds every
// text the worker can write through recogniseWorkerMessage.
const QList<WorkerMessageForm> forms = {
    // Log lines of one document.
    {"completed", "已完成：%1；清理元数据 %2 项；嵌入对象 %3 个；节省 %4 字节", "tnnn"},
    {"failed", "处理失败：%1（%2: %3）", "twr"},
    {"recovered", "已从上次中断时的备份恢复：%1", "t"},
    {"nothingToRemove", "无需清理：%1；没有可清理的元数据，文件未改动", "t"},
    {"xmpKept", "XMP 数据格式异常，已保留原数据", ""},
    {"embeddedScanned", "深度扫描：第 %1 层嵌入对象 → %2", "nt"},
    {"embeddedCleaned", "嵌入对象已清理：%1，节省 %2 字节", "tn"},
    {"embeddedSkipped", "跳过无法安全处理的嵌入对象：%1（%2）", "tr"},
    // Progress steps of one document.
    {"stepRead", "读取：%1", "t"},
    {"stepCleanMetadata", "清理文档元数据：%1", "t"},
    {"stepEmbeddedScanned", "完成嵌入对象扫描：%1", "t"},
    {"stepWrite", "写入优化文件：%1", "t"},
    {"stepVerify", "校验图层结构：%1", "t"},
    {"stepDone", "完成：%1", "t"},
    {"stepFailed", "失败：%1", "t"},
    // The job as a whole.
    {"nothingToDo", "没有可处理的 PSD/PSB 文件", ""},
    // Reasons inside failure messages.
    {"reasonStructureChanged", "保存前后文档尺寸或图层结构不一致", ""},
    {"reasonEmbeddedStructureChanged", "嵌入对象结构校验失败：%1", "t"},
    {"reasonLinkedEntryUnreadable", "链接文件条目无法读取：%1", "t"},
    {"reasonLocked", "文档正由另一个进程处理，未作改动", ""},
    {"reasonReadOnly", "文档为只读，未作改动", ""},
    {"reasonHardLinks", "文档有多个硬链接，替换会使其他链接保留旧内容，未作改动", ""},
    {"reasonInUse", "文件正被其他程序打开，未作任何改动", ""},
    {"reasonReadOnlyAttribute", "文件带有只读属性，未作任何改动", ""},
    {"reasonOwnerNotKept", "无法为新文件保留文档的所有者或所属组，未作改动", ""},
};

QString captureFor(QChar kind)
{
    switch (kind.unicode()) {
    case 'n':
        return QStringLiteral("(-?[0-9]+)");
    // The identifier shape helps to find where the text before it ends: in "处理失败：a（1）（IOError: x）"
    // the first bracket is followed by a digit, so %1 grows to "a（1）" and %2 is "IOError".
    case 'w':
        return QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)");
    default: // 't', 'r'
        // Lazy, so the value ends at the earliest point from which the rest of the pattern still
        // matches. Each kind must yield exactly one capturing group, because compiledForms()
        // counts groups by placeholder.
        return QStringLiteral("(.*?)");
    }
}

QRegularExpression expressionFor(const WorkerMessageForm &form)
{
    const QString pattern = QString::fromUtf8(form.pattern);
    const QString kinds = QString::fromLatin1(form.placeholders);
    static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
    // Anchored at both ends: without that, "完成：%1" would also match inside a text that begins with
    // "已完成：".
    QString expression = QStringLiteral("\\A");
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        expression += QRegularExpression::escape(pattern.mid(at, match.capturedStart() - at));
        const int number = match.captured(1).toInt();
        // A placeholder without a kind letter is captured as free text.
        expression += captureFor(number <= kinds.size() ? kinds.at(number - 1) : QLatin1Char('t'));
        at = match.capturedEnd();
    }
    expression += QRegularExpression::escape(pattern.mid(at)) + QStringLiteral("\\z");
    return QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption);
}

struct CompiledForm
{
    const WorkerMessageForm *form;
    QRegularExpression expression;
    QList<int> order; // capture group of each placeholder: order[n - 1] for %n
};

QList<CompiledForm> compiledForms()
{
    static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
    QList<CompiledForm> compiled;
    for (const WorkerMessageForm &form : forms) {
        // The entry keeps a pointer into the table, which stays valid because the table is
        // constant and lives as long as the program.
        CompiledForm entry {&form, expressionFor(form), {}};
        const QString pattern = QString::fromUtf8(form.pattern);
        // Placeholders may stand in any order in the pattern; group g holds the g-th one met.
        QList<int> numbers;
        for (auto it = placeholder.globalMatch(pattern); it.hasNext();)
            numbers << it.next().captured(1).toInt();
        // For a pattern with %3, %1, %2 in that order, numbers is 3, 1, 2 and order becomes 2, 3,
        // 1. A number missing from the pattern gives indexOf() -1 and so group 0.
        for (int n = 1; n <= numbers.size(); ++n)
            entry.order << int(numbers.indexOf(n)) + 1;
        compiled << entry;
    }
    return compiled;
}

} // namespace

const QList<WorkerMessageForm> &workerMessageForms()
{
    return forms;
}

RecognisedWorkerMessage recogniseWorkerMessage(const QString &text)
{
    // Compiled once, on the first call.
    static const QList<CompiledForm> compiled = compiledForms();
    RecognisedWorkerMessage result;
    for (const CompiledForm &entry : compiled) {
        const QRegularExpressionMatch match = entry.expression.match(text);
        if (!match.hasMatch())
            continue;
        result.form = entry.form;
        // Group 0 would be the whole match, so it stands for a missing placeholder and gives an
        // empty value, keeping later values at their index.
        for (int group : entry.order)
            result.values << (group > 0 ? match.captured(group) : QString());
        return result;
    }
    return result;
}

// Works in a single pass, so a "%2" inside an inserted value stays as it is: "%1: %2" with "50%2"
// and "x" gives "50%2: x".
QString fillWorkerMessage(const QString &pattern, const QStringList &values)
{
    QString filled;
    filled.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const int number = pattern.at(i + 1).digitValue();
            // Only one digit is read, so "%10" is %1 followed by "0". A number without a value
            // leaves the placeholder in the text unchanged.
            if (number >= 1 && number <= values.size()) {
                filled += values.at(number - 1);
                ++i;
                continue;
            }
        }
        filled += c;
    }
    return filled;
}

} // namespace Protocol
