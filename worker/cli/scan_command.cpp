/*
 * Reports what slimming would give back, without changing the documents. The paths are first
 * resolved into documents and refusals; refusals are reported at once, then each scan outcome goes
 * through a callback to one report object, which writes it to standard output and adds it to
 * running totals. The summary comes last, and the exit status is taken from the same totals.
 */
#include "cli/scan_command.h"

#include "cli/console.h"
#include "cli/documents.h"
#include "cli/slim_command.h"
#include "tamsley/job_loop.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace cli {

namespace {

using json = nlohmann::ordered_json;

std::string dumped(const json& record) {
    // Indent -1 keeps a record on one line, so output is one JSON object per line. The replace
    // handler matters: by default dump throws on text that is not UTF-8, which one odd file name
    // could trigger.
    return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

struct scan_totals {
    int removable = 0;
    int clean = 0;
    int failed = 0;
    std::int64_t bytes_removable = 0;
};

class scan_report {
public:
    scan_report(bool as_json, language lang) : json_(as_json), lang_(lang) {}

    // Serves both refused paths and documents whose scan failed, so both count as failed in the
    // summary and the exit status.
    void failed(const std::string& shown, const std::string& kind, const std::string& message) {
        ++sums.failed;
        if (!json_) {
            out(tr(lang_, text::line_failed, {shown, message, kind}) + "\n");
            return;
        }
        json record;
        record["path"] = shown;
        record["status"] = "failed";
        // Null rather than 0 tells a script that nothing was measured, as opposed to nothing to
        // remove.
        record["bytesRemovable"] = nullptr;
        record["ancestors"] = nullptr;
        record["historyEntries"] = nullptr;
        record["embedded"] = nullptr;
        record["error"] = {{"kind", kind}, {"message", message}};
        out(dumped(record));
    }

    void scanned(const std::string& shown, const slim::scan_result& r) {
        const bool removable = r.removable();
        (removable ? sums.removable : sums.clean) += 1;
        // Added for clean documents too, so the total covers every scanned document.
        sums.bytes_removable += r.bytes_removable;
        if (!json_) {
            out(removable ? tr(lang_, text::line_removable,
                               {shown, size_text(r.bytes_removable),
                                tr_count(lang_, text::count_ancestors, r.ancestors),
                                tr_count(lang_, text::count_history_entries, r.history_entries),
                                tr_count(lang_, text::count_embedded, r.embedded)}) +
                                "\n"
                          : tr(lang_, text::line_clean, {shown}) + "\n");
            return;
        }
        json record;
        record["path"] = shown;
        record["status"] = removable ? "removable" : "clean";
        record["bytes"] = r.size;
        record["bytesRemovable"] = r.bytes_removable;
        record["ancestors"] = r.ancestors;
        record["historyEntries"] = r.history_entries;
        record["embedded"] = r.embedded;
        out(dumped(record));
    }

    void summary(std::size_t not_processed, bool interrupted) {
        if (json_) {
            json s;
            s["removable"] = sums.removable;
            s["clean"] = sums.clean;
            s["failed"] = sums.failed;
            s["notProcessed"] = not_processed;
            s["interrupted"] = interrupted;
            s["bytesRemovable"] = sums.bytes_removable;
            json record;
            record["summary"] = s;
            out(dumped(record));
            return;
        }
        std::string text = tr(lang_, text::scan_summary,
                              {std::to_string(sums.removable), std::to_string(sums.clean), std::to_string(sums.failed),
                               size_text(sums.bytes_removable)}) +
                           "\n";
        // JSON output carries the interruption as a field of the summary; for people it is an
        // extra line with the number of documents left.
        if (interrupted)
            text += tr(lang_, text::interrupted,
                       {tr_count(lang_, text::count_documents, static_cast<std::int64_t>(not_processed))}) +
                    "\n";
        out(text);
    }

    // Public because run_scan reads the failed count for its exit status.
    scan_totals sums;

private:
    static void out(const std::string& text) { console::write(console::stream::out, text); }

    bool json_;
    language lang_;
};

}  // namespace

int run_scan(const options& o, language lang) {
    console::catch_interrupts();
    const intake found = collect_documents(o.paths);
    scan_report report(o.json, lang);
    for (const refused_path& r : found.refused)
        report.failed(console::native_separators(r.shown), r.kind, tr(lang, r.reason, {r.detail}));

    // Built one for one and in order from found.documents, so the index the callback gets is valid
    // in both; filtering or sorting only one would put results under wrong names.
    std::vector<std::string> files;
    files.reserve(found.documents.size());
    for (const found_document& d : found.documents) files.push_back(d.resolved);

    const std::size_t handled = tamsley::scan_documents(
        files, o.deep,
        [&](std::size_t index, const tamsley::scan_outcome& outcome) {
            const std::string shown = console::native_separators(found.documents[index].shown);
            if (outcome.ok)
                report.scanned(shown, outcome.result);
            else
                report.failed(shown, outcome.kind, translated_reason(lang, outcome.message));
        },
        [] { return console::interrupt_requested(); });
    // Judged by the count, not by the interrupt flag: with 10 documents and 7 handled, 3 are
    // reported as not processed, while a Ctrl+C after the tenth leaves the run complete.
    const bool interrupted = handled < files.size();
    report.summary(files.size() - handled, interrupted);
    // Comes before the failure check, so an interrupted run with failures still returns
    // exit_interrupted.
    if (interrupted) return exit_interrupted;
    return report.sums.failed == 0 ? exit_ok : exit_failed;
}

}  // namespace cli
