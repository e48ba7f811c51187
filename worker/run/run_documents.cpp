#include "run/run_documents.h"

#include "base/failure.h"

namespace tamsley {

std::size_t run_documents(const std::vector<std::string>& files, bool deep, bool keep_dates, document_sink& sink,
                          const std::function<bool()>& stop_requested) {
    std::size_t index = 0;
    for (; index < files.size(); ++index) {
        if (stop_requested && stop_requested()) break;
        const slim::report_fn report = sink.started(index, files.size());
        document_outcome outcome;
        try {
            outcome.result = slim::process_file(files[index], deep, report, slim::file_layer::system(), keep_dates);
            outcome.ok = true;
        } catch (...) {
            const slim::failure f = slim::describe_failure(std::current_exception());
            outcome.kind = f.kind_name();
            outcome.message = f.what();
        }
        sink.finished(index, files.size(), outcome);
    }
    return index;
}

std::size_t scan_documents(const std::vector<std::string>& files, bool deep,
                           const std::function<void(std::size_t, const scan_outcome&)>& each,
                           const std::function<bool()>& stop_requested) {
    std::size_t index = 0;
    for (; index < files.size(); ++index) {
        if (stop_requested && stop_requested()) break;
        scan_outcome outcome;
        try {
            outcome.result = slim::scan_file(files[index], deep);
            outcome.ok = true;
        } catch (...) {
            const slim::failure f = slim::describe_failure(std::current_exception());
            outcome.kind = f.kind_name();
            outcome.message = f.what();
        }
        each(index, outcome);
    }
    return index;
}

}  // namespace tamsley
