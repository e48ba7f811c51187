#include "cli/slim_command.h"

#include "cli/console.h"
#include "cli/child_process.h"
#include "cli/documents.h"
#include "cli/parallel_run.h"
#include "slim/process_file.h"
#include "run/run_documents.h"
#include "run/text_encoding.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <sys/stat.h>

#ifdef _WIN32
#include "psd/windows_api.h"
#include "psd/windows_paths.h"
#endif

namespace cli {

namespace {

using json = nlohmann::ordered_json;

// The size of a file in bytes, when it can be read.
std::optional<std::int64_t> file_size(const std::string& path) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    try {
        if (!GetFileAttributesExW(psd::windows::system_path(path).c_str(), GetFileExInfoStandard, &data))
            return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
#endif
}

json size_or_null(const std::optional<std::int64_t>& size) { return size ? json(*size) : json(nullptr); }

std::string dumped(const json& record) {
    // Text that is not UTF-8 (it cannot come from a path the system gave us) is replaced.
    return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The progress bar on standard error: drawn only on a terminal, wiped before any other line.
class progress_bar {
public:
    progress_bar() : shown_(console::is_terminal(console::stream::err)) {}

    void draw(std::size_t index, std::size_t count, int local, const std::string& name) {
        if (!shown_ || count == 0) return;
        const int width = console::terminal_width(console::stream::err);
        const double fraction = (static_cast<double>(index) * 100 + local) / (static_cast<double>(count) * 100);
        const int cells = 24;
        const int filled = static_cast<int>(fraction * cells + 0.5);
        std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                           std::string(static_cast<std::size_t>(cells - filled), '-') + "] " +
                           std::to_string(static_cast<int>(fraction * 100)) + "%  " + std::to_string(index + 1) + "/" +
                           std::to_string(count) + "  ";
        // The name as far as the line has room: a line that wraps cannot be redrawn in place.
        const std::size_t used = tamsley::display_width(line);
        const std::size_t room = width > 0 && static_cast<std::size_t>(width) > used + 1 ? width - used - 1 : 0;
        const std::string shown_name = tamsley::cut_to_width(name, room);
        line += shown_name;
        wipe();
        console::write(console::stream::err, line);
        drawn_ = tamsley::display_width(line);
    }

    void wipe() {
        if (!shown_ || drawn_ == 0) return;
        console::write(console::stream::err, "\r" + std::string(drawn_, ' ') + "\r");
        drawn_ = 0;
    }

private:
    bool shown_;
    std::size_t drawn_ = 0;  // columns of the bar on screen
};

struct totals {
    int done = 0;
    int unchanged = 0;
    int failed = 0;
    std::int64_t bytes_before = 0;
    std::int64_t bytes_after = 0;
};

// The lines and records of a run, in process (document_sink) or from worker processes
// (parallel_sink, whose calls never overlap).
class command_line_sink : public tamsley::document_sink, public cli::parallel_sink {
public:
    command_line_sink(const std::vector<found_document>& documents, bool as_json, language lang)
        : documents_(documents), json_(as_json), lang_(lang) {}

    void refused(const refused_path& r) {
        ++sums.failed;
        std::string message = tr(lang_, r.reason, {r.detail});
        if (json_) {
            json record;
            record["path"] = console::native_separators(r.shown);
            record["status"] = "failed";
            record["bytesBefore"] = nullptr;
            record["bytesAfter"] = nullptr;
            record["bytesSaved"] = nullptr;
            record["error"] = {{"kind", r.kind}, {"message", message}};
            out(dumped(record));
        } else {
            out(tr(lang_, text::line_failed, {console::native_separators(r.shown), message, r.kind}) + "\n");
        }
    }

    // A child reports the sizes it measured with its result (see finished()).
    void dispatched(std::size_t) override {}

    void progressed(std::size_t handled, std::size_t count, const std::string& name) override {
        bar_.draw(handled, count, 0, name);
    }

    void stopping() override {
        bar_.wipe();
        if (!json_) console::write(console::stream::err, tr(lang_, text::stopping) + "\n");
    }

    slim::report_fn started(std::size_t index, std::size_t count) override {
        const std::string name = slim::file_name_of(documents_[index].resolved);
        bar_.draw(index, count, 0, name);
        return [this, index, count, name](const slim::record& record) {
            if (record.kind != slim::ReportKind::Progress || record.fields.empty()) return;
            int local = 0;
            try {
                local = std::stoi(record.fields[0]);
            } catch (...) {
            }
            bar_.draw(index, count, local < 0 ? 0 : local > 100 ? 100 : local, name);
            if (console::interrupt_requested() && !told_) {
                told_ = true;
                bar_.wipe();
                if (!json_) console::write(console::stream::err, tr(lang_, text::stopping) + "\n");
            }
        };
    }

    void finished(std::size_t index, std::size_t, const tamsley::document_outcome& outcome) override {
        // The size before as the document was read (here or by a worker process): no look at its
        // name before it is slimmed, which on a share is a round trip for every document.
        const std::optional<std::int64_t> size_before_ = outcome.bytes_before;
        const std::string shown = console::native_separators(documents_[index].shown);
        json record;
        record["path"] = shown;
        std::string line;
        if (outcome.ok) {
            const bool changed = !outcome.result.nothing_to_remove;
            const std::int64_t saved = outcome.result.bytes_saved;
            // The size after as the slimming measured it against the size before.
            const std::int64_t before = size_before_ ? *size_before_ : saved;
            const std::int64_t after = before - saved;
            (changed ? sums.done : sums.unchanged) += 1;
            sums.bytes_before += before;
            sums.bytes_after += after;
            record["status"] = changed ? "done" : "unchanged";
            record["bytesBefore"] = before;
            record["bytesAfter"] = after;
            record["bytesSaved"] = saved;
            record["modifications"] = outcome.result.modifications;
            line = tr(lang_, changed ? text::line_done : text::line_unchanged, {shown, size_text(saved)});
        } else {
            ++sums.failed;
            // A document that failed before it was read, or whose child ended without a record,
            // has no size measured before: it is taken as it is now, which is as it was unless the
            // child was cut off between its swap and its record.
            const std::optional<std::int64_t> after =
                outcome.bytes_after ? outcome.bytes_after : file_size(documents_[index].resolved);
            const std::optional<std::int64_t> before = size_before_ ? size_before_ : after;
            const std::string message = translated_reason(lang_, outcome.message);
            record["status"] = "failed";
            record["bytesBefore"] = size_or_null(before);
            record["bytesAfter"] = size_or_null(after);
            record["bytesSaved"] = before && after ? json(*before - *after) : json(nullptr);
            record["error"] = {{"kind", outcome.kind}, {"message", message}};
            line = tr(lang_, text::line_failed, {shown, message, outcome.kind});
        }
        out(json_ ? dumped(record) : line + "\n");
    }

    void summary(std::size_t not_processed, bool interrupted) {
        bar_.wipe();
        if (json_) {
            json s;
            s["done"] = sums.done;
            s["unchanged"] = sums.unchanged;
            s["failed"] = sums.failed;
            s["notProcessed"] = not_processed;
            s["interrupted"] = interrupted;
            s["bytesBefore"] = sums.bytes_before;
            s["bytesAfter"] = sums.bytes_after;
            s["bytesSaved"] = sums.bytes_before - sums.bytes_after;
            json record;
            record["summary"] = s;
            console::write(console::stream::out, dumped(record));
            return;
        }
        std::string text = tr(lang_, text::summary,
                              {std::to_string(sums.done), std::to_string(sums.unchanged), std::to_string(sums.failed),
                               size_text(sums.bytes_before - sums.bytes_after)}) +
                           "\n";
        if (interrupted)
            text += tr(lang_, text::interrupted,
                       {tr_count(lang_, text::count_documents, static_cast<std::int64_t>(not_processed))}) +
                    "\n";
        console::write(console::stream::out, text);
    }

    void out(const std::string& text) {
        bar_.wipe();
        console::write(console::stream::out, text);
    }

    totals sums;

private:
    const std::vector<found_document>& documents_;
    bool json_;
    language lang_;
    progress_bar bar_;
    bool told_ = false;
};

// Documents at once: as asked, else one a core, at most 8.
int jobs_for(const options& o) {
    if (o.jobs > 0) return o.jobs;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// The program the documents of a parallel run are slimmed in: this one, or for tests the one
// named by FOLIVRA_TAMSLEY_CHILD (a stand-in that crashes on cue).
std::string child_program() {
#ifdef _WIN32
    const wchar_t* named = _wgetenv(L"FOLIVRA_TAMSLEY_CHILD");
    if (named && *named) return psd::windows::narrow(named);
#else
    const char* named = std::getenv("FOLIVRA_TAMSLEY_CHILD");
    if (named && *named) return named;
#endif
    return own_program_path();
}

// A worker process of a parallel run: it reads paths (each ended by a NUL byte) until an empty
// entry or the end of its input, slims that group together (their replacements share their
// flushes) and writes their records in order, then reads the next group. A group's replacement
// goes on while the next group is slimmed (the parent gives the next group before it has the
// records of the one before): its records come out once it is done, before any of the next
// group's.
int run_slim_from_stdin(const options& o, language lang) {
    console::catch_interrupts();
    // A group's sink lives until all its records are out: during the next group's slimming, or
    // at the end.
    struct group {
        std::vector<found_document> documents;
        std::unique_ptr<command_line_sink> sink;
    };
    std::deque<group> groups;
    // Replacements beside the next group's work: should this process die in the middle of a
    // document, its parent tries again, alone, every document left without a result, which puts
    // back one that a cut-short replacement left under its backup's name.
    tamsley::document_run run(o.deep, o.keep_dates, true);
    int failed = 0;
    bool interrupted = false;
    std::string pending;
    char buffer[4096];
    for (bool input_ended = false; !input_ended;) {
        std::vector<std::string> files;
        for (;;) {
            std::size_t end;
            while ((end = pending.find('\0')) == std::string::npos) {
                const std::size_t n = console::read_input(buffer, sizeof buffer);
                if (n == 0) break;
                pending.append(buffer, n);
            }
            if (end == std::string::npos) {
                input_ended = true;
                break;
            }
            std::string path = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (path.empty()) break;
            files.push_back(std::move(path));
        }
        if (console::interrupt_requested()) {
            interrupted = true;
            break;
        }
        if (files.empty()) continue;

        // The parent found the documents and resolved their paths: each is slimmed as it is named
        // (the slimming reads what the path names now, and fails with the reason if that is no
        // document).
        group& g = groups.emplace_back();
        for (const std::string& path : files) g.documents.push_back({path, path});
        g.sink = std::make_unique<command_line_sink>(g.documents, o.json, lang);
        const std::size_t handled = run.slim(files, *g.sink, [] { return console::interrupt_requested(); });
        // Every group before this one has all its records out by now.
        for (; groups.size() > 1; groups.pop_front()) failed += groups.front().sink->sums.failed;
        if (handled < files.size()) {
            interrupted = true;
            break;
        }
    }
    run.finish();
    for (const group& g : groups) failed += g.sink->sums.failed;
    if (interrupted) return exit_interrupted;
    return console::interrupt_requested() ? exit_interrupted : failed ? exit_failed : exit_ok;
}

}  // namespace

std::string size_text(long long bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    const bool negative = bytes < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(bytes) : static_cast<unsigned long long>(bytes);
    if (magnitude < 1024) return (negative ? "-" : "") + std::to_string(magnitude) + " B";
    double value = static_cast<double>(magnitude);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%.1f %s", negative ? "-" : "", value, units[unit]);
    return buffer;
}

int run_slim(const options& o, language lang) {
    if (o.paths_from_stdin) return run_slim_from_stdin(o, lang);
    console::catch_interrupts();
    const intake found = collect_documents(o.paths);
    command_line_sink sink(found.documents, o.json, lang);
    for (const refused_path& r : found.refused) sink.refused(r);

    std::vector<std::string> files;
    files.reserve(found.documents.size());
    for (const found_document& d : found.documents) files.push_back(d.resolved);

    const std::size_t handled =
        jobs_for(o) > 1 && files.size() > 1 && !child_program().empty()
            ? run_in_children(child_program(), files, o.deep, o.keep_dates, jobs_for(o), lang, sink,
                              [] { return console::interrupt_requested(); })
            : tamsley::run_documents(files, o.deep, o.keep_dates, sink, [] { return console::interrupt_requested(); });
    const bool interrupted = handled < files.size();
    sink.summary(files.size() - handled, interrupted);
    if (interrupted) return exit_interrupted;
    return sink.sums.failed == 0 ? exit_ok : exit_failed;
}

}  // namespace cli
