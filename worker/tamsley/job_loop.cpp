#include "tamsley/job_loop.h"

#include "protocol/reportformat.h"
#include "slim/failure.h"
#include "slim/process_file.h"
#include "tamsley/report_writer.h"

namespace tamsley {

int run_job(const std::vector<std::string>& files, const std::vector<std::string>& listed, bool deep) {
    if (files.empty()) {
        emit({"ERROR", "没有可处理的 PSD/PSB 文件"});
        return exit_nothing_to_do;
    }

    const int total_units = static_cast<int>(files.size()) * 100;
    Protocol::DoneSummary summary;
    long long bytes_saved = 0;

    for (std::size_t index = 0; index < files.size(); ++index) {
        const int base = static_cast<int>(index) * 100;
        const std::string& path = files[index];
        // The page knows a document by the path it wrote into the job.
        const std::string& item_path = index < listed.size() ? listed[index] : path;
        try {
            const slim::process_result result =
                slim::process_file(path, deep, 0, scaled_emit(base, total_units));
            if (result.ok) ++summary.exported;
            bytes_saved += result.bytes_saved;
            summary.modifications += result.modifications;
            emit({"ITEM", result.ok ? "ok" : "failed", item_path});
        } catch (...) {
            const slim::failure f = slim::describe_failure(std::current_exception());
            ++summary.failed;
            const std::string name = slim::file_name_of(path);
            emit({"LOG", "处理失败：" + name + "（" + f.kind() + ": " + f.what() + "）"});
            emit({"PROGRESS", std::to_string(base + 100), std::to_string(total_units), "失败：" + name});
            emit({"ITEM", "failed", item_path});
        }
    }

    summary.bytesSaved = bytes_saved;
    emit({"DONE", Protocol::doneSummaryJson(summary).toStdString()});
    return summary.failed == 0 ? exit_all_succeeded : exit_some_failed;
}

}  // namespace tamsley
