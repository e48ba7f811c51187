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
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace cli {

namespace {

constexpr std::size_t share_limit = 20;
// Paths given to one child at most, in characters: a Windows command line holds 32767.
constexpr std::size_t share_characters = 24000;

// A path as a key: the child shows it in the system's separators.
std::string path_key(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

class run_state {
public:
    run_state(const std::string& program, const std::vector<std::string>& files, bool deep, int jobs, language lang,
              parallel_sink& sink)
        : program_(program), files_(files), deep_(deep), jobs_(jobs), lang_(lang), sink_(sink),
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
    void lane() {
        for (;;) {
            std::vector<std::size_t> share;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_ || queue_.empty()) break;
                // Shares shrink as the queue does, so that the children end at about the same time.
                const std::size_t wanted = std::clamp<std::size_t>(
                    (queue_.size() + 2 * jobs_ - 1) / (2 * static_cast<std::size_t>(jobs_)), 1, share_limit);
                std::size_t characters = 0;
                while (!queue_.empty() && share.size() < wanted &&
                       (share.empty() || characters + files_[queue_.front()].size() < share_characters)) {
                    characters += files_[queue_.front()].size() + 3;
                    share.push_back(queue_.front());
                    queue_.pop_front();
                    sink_.dispatched(share.back());
                }
            }
            run_share(share);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++ended_lanes_;
        changed_.notify_all();
    }

    void run_share(const std::vector<std::size_t>& share) {
        std::vector<std::string> arguments{"slim", "--json", "--jobs", "1"};
        if (deep_) arguments.push_back("--deep");
        arguments.push_back("--");
        std::map<std::string, std::size_t> position;
        for (std::size_t p = 0; p < share.size(); ++p) {
            arguments.push_back(files_[share[p]]);
            position.emplace(path_key(files_[share[p]]), p);
        }
        std::vector<bool> reported(share.size(), false);

        child_process child;
        std::string start_error;
        const bool started = child.start(program_, arguments, start_error);
        if (started) {
            std::lock_guard<std::mutex> lock(mutex_);
            running_.push_back(&child);
            if (stopping_) child.request_stop();
        }
        std::string pending;
        char buffer[16384];
        while (started) {
            const std::size_t n = child.read(buffer, sizeof buffer);
            if (n == 0) break;
            pending.append(buffer, n);
            std::size_t from = 0;
            for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
                take_record(pending.substr(from, end - from), share, position, reported);
            pending.erase(0, from);
        }
        const child_process::ending ending = started ? child.wait() : child_process::ending{};

        std::lock_guard<std::mutex> lock(mutex_);
        running_.erase(std::remove(running_.begin(), running_.end(), &child), running_.end());
        std::vector<std::size_t> unreported;
        for (std::size_t p = 0; p < share.size(); ++p)
            if (!reported[p]) unreported.push_back(share[p]);
        if (unreported.empty()) return;
        // A child that stopped on request, or that Ctrl+C ended before it started a document,
        // leaves its other documents untouched: they were not processed.
        bool stopped = started && ending.exited && ending.code == exit_interrupted;
#ifndef _WIN32
        stopped = stopped || (stopping_ && started && !ending.exited && ending.code == SIGINT);
#endif
        if (!stopped) {
            // The child ended while working on the first document it had not reported.
            tamsley::document_outcome outcome;
            outcome.kind = child_failure_kind;
            outcome.message = !started ? tr(lang_, text::child_not_started, {start_error})
                                       : tr(lang_, ending.exited ? text::child_ended : text::child_ended_by_signal,
                                            {exit_text(ending)});
            book(unreported.front(), std::move(outcome));
            unreported.erase(unreported.begin());
        }
        if (!stopping_) queue_.insert(queue_.begin(), unreported.begin(), unreported.end());
        changed_.notify_all();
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

    void take_record(const std::string& line, const std::vector<std::size_t>& share,
                     const std::map<std::string, std::size_t>& position, std::vector<bool>& reported) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object() || !record.contains("path") || !record["path"].is_string()) return;
        const auto found = position.find(path_key(record["path"].get<std::string>()));
        if (found == position.end() || reported[found->second]) return;
        reported[found->second] = true;

        tamsley::document_outcome outcome;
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
        book(share[found->second], std::move(outcome));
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
    const int jobs_;
    const language lang_;
    parallel_sink& sink_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> queue_;
    std::vector<child_process*> running_;
    std::vector<std::optional<tamsley::document_outcome>> results_;
    std::size_t next_shown_ = 0;
    std::size_t handled_ = 0;
    std::size_t ended_lanes_ = 0;
    bool stopping_ = false;
};

}  // namespace

std::size_t run_in_children(const std::string& program, const std::vector<std::string>& files, bool deep, int jobs,
                            language lang, parallel_sink& sink, const std::function<bool()>& stop_requested) {
    run_state state(program, files, deep, std::max(1, jobs), lang, sink);
    return state.run(stop_requested);
}

}  // namespace cli
