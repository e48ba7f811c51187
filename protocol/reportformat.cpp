#include "protocol/reportformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <limits>

namespace Protocol {

namespace {

qint64 integerOrZero(const QJsonValue &value, qint64 minimum, qint64 maximum)
{
    if (!value.isDouble())
        return 0;
    // toInteger() gives the default for a value that is not integral or does
    // not fit 64 bits, and keeps integers beyond 2^53 exact.
    const qint64 number = value.toInteger(0);
    return number < minimum || number > maximum ? 0 : number;
}

int intOrZero(const QJsonObject &object, const char *key)
{
    return int(integerOrZero(object.value(QLatin1String(key)), std::numeric_limits<int>::min(),
                             std::numeric_limits<int>::max()));
}

} // namespace

QString reportKindName(ReportKind kind)
{
    return QString::fromLatin1(reportKindWireName(kind));
}

QByteArray formatRecord(const QString &kind, const QStringList &fields)
{
    // A line break inside a value would end the record early.
    const auto oneLine = [](QString text) {
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text;
    };
    QString line = oneLine(kind);
    for (const QString &field : fields)
        line += QLatin1Char('\t') + oneLine(field);
    line += QLatin1Char('\n');
    return line.toUtf8();
}

QByteArray formatRecord(ReportKind kind, const QStringList &fields)
{
    return formatRecord(reportKindName(kind), fields);
}

QString doneSummaryJson(const DoneSummary &summary)
{
    // Written by hand: QJsonObject sorts its keys, and readers of this record
    // expect this order.
    return QStringLiteral("{\"exported\":%1,\"skipped\":%2,\"failed\":%3,\"bytesSaved\":%4,"
                          "\"modifications\":%5,\"unchanged\":%6}")
        .arg(summary.exported)
        .arg(summary.skipped)
        .arg(summary.failed)
        .arg(summary.bytesSaved)
        .arg(summary.modifications)
        .arg(summary.unchanged);
}

DoneSummary parseDoneSummary(const QString &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    DoneSummary summary;
    summary.exported = intOrZero(object, "exported");
    summary.skipped = intOrZero(object, "skipped");
    summary.failed = intOrZero(object, "failed");
    summary.bytesSaved =
        integerOrZero(object.value(QLatin1String("bytesSaved")), std::numeric_limits<qint64>::min(),
                      std::numeric_limits<qint64>::max());
    summary.modifications = intOrZero(object, "modifications");
    summary.unchanged = intOrZero(object, "unchanged");
    return summary;
}

} // namespace Protocol
