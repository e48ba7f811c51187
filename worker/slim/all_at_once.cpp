#include "slim/all_at_once.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace slim {

namespace {

// Threads kept for the rest of the process once started. A run flushes its new files, its folders
// and closes its documents in every batch, each time on several threads at once; a thread started
// for each of those costs more (its stack mapped and unmapped, its start and its end) than a
// flush takes on a disk that flushes quickly. Never destroyed: its threads wait on it until the
// process ends, also while static objects are destroyed.
class kept_threads {
public:
    static kept_threads& get() {
        static kept_threads* const pool = new kept_threads;
        return *pool;
    }

    // Runs task on one of the kept threads, on a new one where none is free. Where the system
    // refuses a new thread, the task waits for one to come free, and may never run: a task must
    // hold nothing that its poster waits for before it has begun.
    void post(std::function<void()> task) {
        std::lock_guard<std::mutex> hold(lock_);
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size()) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
            }
        }
        wake_.notify_one();
    }

private:
    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            ++idle_;
            wake_.wait(hold, [this] { return !tasks_.empty(); });
            --idle_;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            hold.unlock();
            task();
            task = nullptr;  // what it holds is let go before this thread waits again
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::size_t idle_ = 0;
};

// What the helpers of one call share. Shared with them, since a helper may begin after the call
// has returned (its thread came free late): it then finds the call closed and does nothing.
struct shared_work {
    std::mutex lock;
    std::condition_variable finished;
    std::size_t serving = 0;
    bool closed = false;
    std::atomic<std::size_t> next{0};
};

}  // namespace

void all_at_once(std::size_t count, std::size_t most, const std::function<void(std::size_t)>& work) {
    const auto shared = std::make_shared<shared_work>();
    const auto serve = [count, &work](shared_work& s) {
        for (std::size_t i; (i = s.next++) < count;) work(i);
    };
    for (std::size_t t = 1; t < std::min(most, count); ++t) {
        kept_threads::get().post([shared, serve] {
            {
                std::lock_guard<std::mutex> hold(shared->lock);
                if (shared->closed) return;
                ++shared->serving;
            }
            serve(*shared);
            std::lock_guard<std::mutex> hold(shared->lock);
            if (--shared->serving == 0) shared->finished.notify_all();
        });
    }
    // This thread takes its share too, and all of it where no other thread comes.
    serve(*shared);
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->closed = true;
    shared->finished.wait(hold, [&] { return shared->serving == 0; });
}

}  // namespace slim
