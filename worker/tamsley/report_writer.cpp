/*
 * Turns records into single text lines and passes them to one sink shared by the whole process.
 * The emit functions build a record, format_record flattens it, and report_lines() hands the line
 * to the held_lines object, whose callback writes to standard output. scaled_emit wraps the same
 * path for one document of a job, rewriting its progress numbers on the way.
 */
#include "tamsley/report_writer.h"

#include "tamsley/platform.h"
#include "run/text_encoding.h"

namespace tamsley {

std::string format_record(Protocol::ReportKind kind, const std::vector<std::string>& fields) {
    // A line break inside a value would end the record early.
    const auto append_one_line = [](std::string& line, const std::string& text) {
        const std::size_t from = line.size();
        line += valid_utf8(text);
        // Starts at this field's first byte, as earlier fields are already done. Each break
        // character is replaced singly, so "a\r\nb" becomes "a", two spaces, "b".
        for (std::size_t i = from; i < line.size(); ++i)
            if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
    };
    std::string line = Protocol::reportKindWireName(kind);
    for (const std::string& field : fields) {
        line += '\t';
        append_one_line(line, field);
    }
    line += '\n';
    return line;
}

// The values are all integers and the keys are fixed, so nothing needs JSON escaping.
std::string done_summary_json(const done_summary& summary) {
    // In this key order, which readers of the record expect.
    return "{\"exported\":" + std::to_string(summary.exported) + ",\"skipped\":" + std::to_string(summary.skipped) +
           ",\"failed\":" + std::to_string(summary.failed) + ",\"bytesSaved\":" + std::to_string(summary.bytes_saved) +
           ",\"modifications\":" + std::to_string(summary.modifications) +
           ",\"unchanged\":" + std::to_string(summary.unchanged) + "}";
}

held_lines& report_lines() {
    // Unbuffered writes of whole lines: a line reaches the reader as soon as it is written.
    // Never destroyed, so that it takes lines until the process ends.
    static held_lines* const lines = new held_lines(
        [](const char* data, std::size_t size) { tamsley::platform::write_standard_output(data, size); });
    return *lines;
}

void emit(const slim::record& record, bool may_hold) {
    report_lines().put(format_record(record.kind, record.fields), may_hold);
}

void emit_error(const std::string& message) { emit({Protocol::ReportKind::Error, {message}}); }

void emit_item(Protocol::ItemStatus status, const std::string& path, bool may_hold) {
    emit({Protocol::ReportKind::Item, {Protocol::itemStatusWireName(status), path}}, may_hold);
}

void emit_scan(Protocol::ScanStatus status, std::int64_t bytes_removable, int ancestors, int history_entries,
               int embedded, const std::string& path, bool may_hold) {
    emit({Protocol::ReportKind::Scan,
          {Protocol::scanStatusWireName(status), std::to_string(bytes_removable), std::to_string(ancestors),
           std::to_string(history_entries), std::to_string(embedded), path}},
         may_hold);
}

void emit_done(const done_summary& summary) { emit({Protocol::ReportKind::Done, {done_summary_json(summary)}}); }

// The numbers are captured by value, so the returned function can outlive this call. With base 200
// and total_units 500, progress fields "30", "100" go out as "230", "500"; later fields stay as
// they are.
slim::report_fn scaled_emit(int base, int total_units, bool may_hold) {
    return [base, total_units, may_hold](const slim::record& record) {
        if (record.kind == Protocol::ReportKind::Progress && record.fields.size() >= 3) {
            slim::record scaled = record;
            long long local = 0;
            try {
                // stoll throws on text that is no number or is out of range; local then stays 0
                // and the line reports base itself.
                local = std::stoll(record.fields[0]);
            } catch (...) {
            }
            scaled.fields[0] = std::to_string(base + local);
            scaled.fields[1] = std::to_string(total_units);
            emit(scaled, may_hold);
            return;
        }
        emit(record, may_hold);
    };
}

}  // namespace tamsley
