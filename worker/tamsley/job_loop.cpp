#include "tamsley/job_loop.h"

#include "protocol/reportformat.h"
#include "slim/failure.h"
#include "slim/messages.h"
#include "slim/process_file.h"
#include "tamsley/report_writer.h"

namespace tamsley {

int run_job(const std::vector<std::string>& files, const std::vector<std::string>& listed, bool deep) {
    if (files.empty()) {
        emit_error(slim::text_of(slim::message::nothing_to_do));
        return Protocol::exitStatus(Protocol::WorkerExitCode::NothingToDo);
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
            const slim::process_result result = slim::process_file(path, deep, scaled_emit(base, total_units));
            ++summary.exported;
            bytes_saved += result.bytes_saved;
            summary.modifications += result.modifications;
            emit_item(Protocol::ItemStatus::Ok, item_path);
        } catch (...) {
            const slim::failure f = slim::describe_failure(std::current_exception());
            ++summary.failed;
            const std::string name = slim::file_name_of(path);
            slim::log_line(emit, slim::text_of(slim::message::failed, {name, f.kind_name(), f.what()}));
            slim::progress(emit, base + 100, total_units, slim::text_of(slim::message::step_failed, {name}));
            emit_item(Protocol::ItemStatus::Failed, item_path);
        }
    }

    summary.bytesSaved = bytes_saved;
    emit_done(summary);
    return Protocol::exitStatus(summary.failed == 0 ? Protocol::WorkerExitCode::AllSucceeded
                                                    : Protocol::WorkerExitCode::SomeFailed);
}

}  // namespace tamsley
