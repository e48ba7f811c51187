#include "cli/parallel_run.h"

#include "cli/child_process.h"
#include "cli/slim_command.h"
#include "slim/process_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace cli {

namespace {

// A path as a key: the child shows it in the system's separators.
std::string path_key(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

// The most documents a child is given at once.
constexpr std::size_t max_batch = 64;
// About what a batch's replacement takes at the least on a slow disk: a flush of the new files,
// then one of their folders (see least_share).
constexpr double tail_share_time = 0.05;

class run_state {
public:
    run_state(const std::string& program, const std::vector<std::string>& files, bool deep, bool keep_dates, int jobs,
              language lang, parallel_sink& sink)
        : program_(program), files_(files), deep_(deep), keep_dates_(keep_dates), jobs_(jobs), lang_(lang), sink_(sink),
          results_(files.size()) {
        for (std::size_t i = 0; i < files.size(); ++i) queue_.push_back(i);
    }

    std::size_t run(const std::function<bool()>& stop_requested) {
        const std::size_t lanes = std::min<std::size_t>(static_cast<std::size_t>(jobs_), files_.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < lanes; ++i) threads.emplace_back([this] { lane(); });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (ended_lanes_ < lanes) {
                changed_.wait_for(lock, std::chrono::milliseconds(50));
                if (!stopping_ && stop_requested && stop_requested()) {
                    stopping_ = true;
                    sink_.stopping();
                    for (child_process* child : running_) child->request_stop();
                }
            }
        }
        for (std::thread& t : threads) t.join();
        // Results held back behind a document that was never processed.
        for (; next_shown_ < results_.size(); ++next_shown_)
            if (results_[next_shown_]) sink_.finished(next_shown_, results_.size(), *results_[next_shown_]);
        return handled_;
    }

private:
    // A lane keeps one worker process busy: it hands it a few documents at a time, the next ones
    // as soon as those have their records, and starts another process when one ends early.
    void lane() {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_ || halted_ || (queue_.empty() && retry_.empty())) break;
            }
            serve_with_one_child();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++ended_lanes_;
        changed_.notify_all();
    }

    // The next documents to give out, marked as given; none once the run stops or all are out.
    // A document to try again after a child ended in the middle of its batch goes alone. Otherwise
    // a child is given a share of what is left, at most max_batch, so that its replacements share
    // their flushes while the lanes still end together.
    // `ahead`: the child has documents still to answer. A document to try again is then left for
    // later (`held` says so), since it must be the only one its child has: it comes back when the
    // child has answered everything (`retried` says it is one).
    std::vector<std::size_t> next_documents(bool ahead, bool& retried, bool& held) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::size_t> given;
        retried = held = false;
        if (stopping_ || halted_) return given;
        if (!retry_.empty()) {
            if (ahead) {
                held = true;
                return given;
            }
            given.push_back(retry_.front());
            retry_.pop_front();
            retried = true;
            return given;
        }
        const std::size_t lanes = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(jobs_), files_.size()));
        const std::size_t share =
            std::clamp<std::size_t>(queue_.size() / (2 * lanes), std::min(least_share(lanes), queue_.size()), max_batch);
        while (!queue_.empty() && given.size() < share) {
            const std::size_t index = queue_.front();
            queue_.pop_front();
            sink_.dispatched(index);
            given.push_back(index);
        }
        return given;
    }

    // The fewest documents a share holds as the queue runs out: as many as a lane has slimmed, on
    // average so far, in the time a batch's replacement takes at the least (its flushes, one
    // after the other). Each share costs its child one replacement: where documents take less
    // than that, shares of a document or two would make the end of a run a row of replacements
    // with next to nothing to do beside them; where a document takes longer, a share may shrink to
    // one, so that the lanes still end together. With the lock held.
    std::size_t least_share(std::size_t lanes) const {
        if (handled_ == 0) return 1;
        const double lane_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() * double(lanes);
        const double documents = tail_share_time / (lane_seconds / double(handled_));
        return std::clamp<std::size_t>(documents >= 1 ? std::size_t(documents) : 1, 1, max_batch / 4);
    }

    void serve_with_one_child() {
        std::vector<std::string> arguments{"slim", "--json", "--paths-from-stdin"};
        if (deep_) arguments.push_back("--deep");
        if (keep_dates_) arguments.push_back("--keep-dates");
        child_process child;
        std::string start_error;
        if (!child.start(program_, arguments, start_error)) {
            // The documents it would have had fail; the lane tries again for the next ones.
            bool retried = false, held = false;
            for (const std::size_t index : next_documents(false, retried, held)) {
                tamsley::document_outcome outcome;
                outcome.kind = child_failure_kind;
                outcome.message = tr(lang_, text::child_not_started, {start_error});
                std::lock_guard<std::mutex> lock(mutex_);
                book(index, std::move(outcome));
            }
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_.push_back(&child);
            if (stopping_) child.request_stop();
        }
        std::string pending;
        std::vector<std::size_t> unanswered;  // the documents the child ended without a record for
        // The groups given to the child whose records are not all in, oldest first. The next group
        // is given while the child still works on the one before, so that it replaces one group
        // while it slims the next. Each is written by a thread of its own: the child reads a group
        // only once it has slimmed the one before, and meanwhile it may write records that this
        // thread must be free to read.
        std::deque<std::vector<std::size_t>> given;
        struct joined_thread {
            std::thread thread;
            ~joined_thread() {
                if (thread.joinable()) thread.join();
            }
        } writer;
        bool written = true;  // read once the writer has been joined
        bool input_open = true;
        bool alone = false;  // the last group given is a document tried again, which goes alone
        const auto give_next = [&] {
            if (writer.thread.joinable()) writer.thread.join();
            if (!written || !input_open || given.size() >= 2 || (alone && !given.empty())) return;
            bool retried = false, held = false;
            std::vector<std::size_t> next = next_documents(!given.empty(), retried, held);
            if (held) return;
            if (next.empty()) {
                child.close_input();
                input_open = false;
                return;
            }
            alone = retried;
            // The documents, then an empty entry: the child replaces them together and answers.
            auto paths = std::make_shared<std::string>();
            for (const std::size_t index : next) *paths += files_[index] + '\0';
            *paths += '\0';
            given.push_back(std::move(next));
            try {
                writer.thread = std::thread([&child, &written, paths] { written = child.write(*paths); });
            } catch (const std::system_error&) {
                written = child.write(*paths);
            }
        };
        give_next();
        give_next();
        while (!given.empty()) {
            const std::vector<std::size_t>& oldest = given.front();
            std::size_t answered = 0;
            while (answered < oldest.size() && read_record(child, pending, oldest[answered])) ++answered;
            if (answered < oldest.size()) {
                unanswered.assign(oldest.begin() + std::ptrdiff_t(answered), oldest.end());
                for (std::size_t g = 1; g < given.size(); ++g)
                    unanswered.insert(unanswered.end(), given[g].begin(), given[g].end());
                break;
            }
            given.pop_front();
            give_next();
            give_next();
        }
        // The child has answered everything or ended: a write still going on ends too.
        if (writer.thread.joinable()) writer.thread.join();
        if (input_open) child.close_input();
        char rest[4096];
        while (child.read(rest, sizeof rest) > 0) {
        }
        const child_process::ending ending = child.wait();

        std::lock_guard<std::mutex> lock(mutex_);
        running_.erase(std::remove(running_.begin(), running_.end(), &child), running_.end());
        if (unanswered.empty()) return;
        // A child that stopped on request, or that Ctrl+C ended before it started the document,
        // leaves it untouched: it was not processed.
        bool stopped = ending.exited && ending.code == exit_interrupted;
#ifndef _WIN32
        stopped = stopped || (stopping_ && !ending.exited && ending.code == SIGINT);
#endif
        if (stopped) {
            // Ctrl+C reached the child (on Windows it reaches every process of the console)
            // before this process asked it to stop: nothing more is given out, here either.
            halted_ = true;
        } else if (unanswered.size() > 1) {
            // The child ended while working on one of them, which one is not known: each is tried
            // again alone, so that the one that ends its child fails by itself. A document the
            // child had replaced already is found with nothing to remove; one it had left half
            // way is put right by the next run's recovery.
            retry_.insert(retry_.begin(), unanswered.begin(), unanswered.end());
        } else {
            // The child ended while working on it.
            tamsley::document_outcome outcome;
            outcome.kind = child_failure_kind;
            outcome.message =
                tr(lang_, ending.exited ? text::child_ended : text::child_ended_by_signal, {exit_text(ending)});
            book(unanswered.front(), std::move(outcome));
        }
        changed_.notify_all();
    }

    // Reads the child's records until the one for document index, and books it. False when the
    // child ends first. Lines that are not a record of that document are passed over.
    bool read_record(child_process& child, std::string& pending, std::size_t index) {
        const std::string key = path_key(files_[index]);
        char buffer[16384];
        for (;;) {
            std::size_t from = 0;
            bool found = false;
            for (std::size_t end; !found && (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
                found = take_record(pending.substr(from, end - from), key, index);
            pending.erase(0, from);
            if (found) return true;
            const std::size_t n = child.read(buffer, sizeof buffer);
            if (n == 0) return false;
            pending.append(buffer, n);
        }
    }

    static std::string exit_text(const child_process::ending& ending) {
#ifdef _WIN32
        // A crash ends with an exception code such as 0xC0000005.
        if (static_cast<unsigned>(ending.code) >= 0xC0000000u) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(ending.code));
            return text;
        }
#endif
        return std::to_string(ending.code);
    }

    bool take_record(const std::string& line, const std::string& key, std::size_t index) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object() || !record.contains("path") || !record["path"].is_string()) return false;
        if (path_key(record["path"].get<std::string>()) != key) return false;

        tamsley::document_outcome outcome;
        // The sizes as the child measured them: measured again here, each would be another call
        // on the document's path (a round trip on a share) for a figure the child has.
        const auto size_in = [&record](const char* field) -> std::optional<std::int64_t> {
            const nlohmann::json value = record.value(field, nlohmann::json());
            if (!value.is_number_integer()) return std::nullopt;
            return value.get<std::int64_t>();
        };
        outcome.bytes_before = size_in("bytesBefore");
        outcome.bytes_after = size_in("bytesAfter");
        const std::string status = record.value("status", std::string());
        if (status == "failed") {
            const nlohmann::json error = record.value("error", nlohmann::json::object());
            outcome.kind = error.is_object() ? error.value("kind", std::string()) : std::string();
            outcome.message = error.is_object() ? error.value("message", std::string()) : std::string();
        } else {
            outcome.ok = true;
            outcome.result.nothing_to_remove = status == "unchanged";
            const nlohmann::json saved = record.value("bytesSaved", nlohmann::json());
            outcome.result.bytes_saved = saved.is_number_integer() ? saved.get<std::int64_t>() : 0;
            const nlohmann::json modifications = record.value("modifications", nlohmann::json());
            outcome.result.modifications = modifications.is_number_integer() ? modifications.get<int>() : 0;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        book(index, std::move(outcome));
        return true;
    }

    // With the lock held.
    void book(std::size_t index, tamsley::document_outcome outcome) {
        results_[index] = std::move(outcome);
        ++handled_;
        sink_.progressed(handled_, results_.size(), slim::file_name_of(files_[index]));
        for (; next_shown_ < results_.size() && results_[next_shown_]; ++next_shown_)
            sink_.finished(next_shown_, results_.size(), *results_[next_shown_]);
    }

    const std::string& program_;
    const std::vector<std::string>& files_;
    const bool deep_;
    const bool keep_dates_;
    const int jobs_;
    const language lang_;
    parallel_sink& sink_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> queue_;
    std::deque<std::size_t> retry_;  // given out once already, to a child that ended before answering
    std::vector<child_process*> running_;
    std::vector<std::optional<tamsley::document_outcome>> results_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::size_t next_shown_ = 0;
    std::size_t handled_ = 0;
    std::size_t ended_lanes_ = 0;
    bool stopping_ = false;
    bool halted_ = false;  // a child stopped on Ctrl+C of its own
};

}  // namespace

std::size_t run_in_children(const std::string& program, const std::vector<std::string>& files, bool deep,
                            bool keep_dates, int jobs, language lang, parallel_sink& sink,
                            const std::function<bool()>& stop_requested) {
    run_state state(program, files, deep, keep_dates, std::max(1, jobs), lang, sink);
    return state.run(stop_requested);
}

}  // namespace cli
