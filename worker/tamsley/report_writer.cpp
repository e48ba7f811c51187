#include "tamsley/report_writer.h"

#include "protocol/reportformat.h"
#include "tamsley/platform.h"

#include <QStringList>

namespace tamsley {

void emit(const slim::record& record) {
    QStringList fields;
    fields.reserve(static_cast<int>(record.fields.size()));
    for (const std::string& field : record.fields) fields << QString::fromStdString(field);
    const QByteArray line = Protocol::formatRecord(record.kind, fields);

    // Unbuffered writes: each line reaches the reader as soon as it is written. Without a
    // standard output, or once nobody reads it, the line is dropped.
    tamsley::platform::write_standard_output(line.constData(), static_cast<std::size_t>(line.size()));
}

void emit_error(const std::string& message) { emit({Protocol::ReportKind::Error, {message}}); }

void emit_item(Protocol::ItemStatus status, const std::string& path) {
    emit({Protocol::ReportKind::Item, {Protocol::itemStatusWireName(status), path}});
}

void emit_done(const Protocol::DoneSummary& summary) {
    emit({Protocol::ReportKind::Done, {Protocol::doneSummaryJson(summary).toStdString()}});
}

slim::report_fn scaled_emit(int base, int total_units) {
    return [base, total_units](const slim::record& record) {
        if (record.kind == Protocol::ReportKind::Progress && record.fields.size() >= 3) {
            slim::record scaled = record;
            long long local = 0;
            try {
                local = std::stoll(record.fields[0]);
            } catch (...) {
            }
            scaled.fields[0] = std::to_string(base + local);
            scaled.fields[1] = std::to_string(total_units);
            emit(scaled);
            return;
        }
        emit(record);
    };
}

}  // namespace tamsley
