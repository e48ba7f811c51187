#include "tamsley/report_writer.h"

#include "protocol/reportformat.h"
#include "tamsley/platform.h"

#include <QStringList>

namespace tamsley {

void emit(const slim::record& record) {
    if (record.empty()) return;
    QStringList fields;
    fields.reserve(static_cast<int>(record.size()) - 1);
    for (std::size_t i = 1; i < record.size(); ++i) fields << QString::fromStdString(record[i]);
    const QByteArray line = Protocol::formatRecord(QString::fromStdString(record[0]), fields);

    // Unbuffered writes: each line reaches the reader as soon as it is written. Without a
    // standard output, or once nobody reads it, the line is dropped.
    tamsley::platform::write_standard_output(line.constData(), static_cast<std::size_t>(line.size()));
}

slim::report_fn scaled_emit(int base, int total_units) {
    return [base, total_units](const slim::record& record) {
        if (record.size() >= 4 && record[0] == "PROGRESS") {
            slim::record scaled = record;
            long long local = 0;
            try {
                local = std::stoll(record[1]);
            } catch (...) {
            }
            scaled[1] = std::to_string(base + local);
            scaled[2] = std::to_string(total_units);
            emit(scaled);
            return;
        }
        emit(record);
    };
}

}  // namespace tamsley
