#include "run/run_documents.h"

#include "base/failure.h"

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace tamsley {

namespace {

// When the documents waiting in a batch are replaced: at this many, at this many bytes (counting
// the documents of the batch still being replaced), or once the first of them has waited this
// long. Small documents then share their flushes; the window still sees results come in at a
// steady pace, and a run holds at most this much in new files beside their documents.
constexpr std::size_t batch_documents = 64;
constexpr std::uint64_t batch_bytes = std::uint64_t(256) << 20;
constexpr std::chrono::milliseconds batch_wait{1500};

document_outcome failed_outcome(std::exception_ptr error) {
    const slim::failure f = slim::describe_failure(error);
    document_outcome outcome;
    outcome.kind = f.kind_name();
    outcome.message = f.what();
    return outcome;
}

// A document whose result has not reached its sink yet.
struct waiting {
    std::size_t index = 0;
    std::size_t count = 0;
    document_sink* sink = nullptr;
    bool in_batch = false;
    document_outcome outcome;  // when not in_batch, or once its batch is replaced
    slim::report_fn report;    // the sink's
    // Its records go straight to the sink while nothing before it waits and its batch is not being
    // replaced; otherwise they are held here, and given out after the results before it. Set and
    // cleared on the calling thread only, before the batch goes to the other thread.
    bool live = false;
    std::vector<slim::record> records;
};

// A batch, and the documents whose results wait for it: its own, and those that came after its
// first one without being added to it (found with nothing to remove, or failed).
struct batch_group {
    std::unique_ptr<slim::replacement_batch> batch = std::make_unique<slim::replacement_batch>();
    std::vector<std::unique_ptr<waiting>> queue;
    std::chrono::steady_clock::time_point first_added;
    std::uint64_t bytes = 0;  // of its documents, once it is being replaced
    std::vector<slim::replacement_batch::outcome> replaced;
};

// Gives out the group's results in order, each document's held records first.
void hand_out(batch_group& group) {
    std::size_t next = 0;
    for (const std::unique_ptr<waiting>& w : group.queue) {
        if (w->in_batch) {
            const slim::replacement_batch::outcome& r = group.replaced[next++];
            if (r.error) {
                w->outcome = failed_outcome(r.error);
            } else {
                w->outcome.ok = true;
                w->outcome.result = r.result;
            }
            if (r.result.bytes_before >= 0) w->outcome.bytes_before = r.result.bytes_before;
        }
        for (const slim::record& record : w->records)
            if (w->report) w->report(record);
        w->sink->finished(w->index, w->count, w->outcome);
    }
    group.queue.clear();
}

}  // namespace

struct document_run::state {
    bool deep = false;
    bool keep_dates = false;
    bool beside = false;  // batches replaced on a thread of their own
    batch_group open;                    // the batch documents are added to
    std::unique_ptr<batch_group> moving;  // the batch being replaced, on the other thread
    std::future<void> moved;             // its end; not valid when it was replaced on this thread

    // Whether the result of a document added now could be given out at once.
    bool nothing_waits() const { return open.queue.empty() && !moving; }

    // Waits for the batch being replaced and gives out its results, then those of the documents
    // after it that wait for no batch.
    void settle() {
        if (!moving) return;
        if (moved.valid()) moved.get();
        hand_out(*moving);
        moving.reset();
        std::size_t free = 0;
        while (free < open.queue.size() && !open.queue[free]->in_batch) ++free;
        if (free == 0) return;
        batch_group leading;
        leading.queue.assign(std::make_move_iterator(open.queue.begin()),
                             std::make_move_iterator(open.queue.begin() + std::ptrdiff_t(free)));
        open.queue.erase(open.queue.begin(), open.queue.begin() + std::ptrdiff_t(free));
        hand_out(leading);
    }

    // Settles the batch being replaced if it is done already, without waiting.
    void settle_if_done() {
        if (moving && (!moved.valid() || moved.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
            settle();
    }

    // Starts replacing the open batch on a thread of its own, once the one before is settled. A
    // batch that holds batch_bytes by itself is waited for: no more new files are written beside
    // it meanwhile. So is a batch of large documents (slim::large_file_bytes and more, on
    // average): each was flushed on its own as it was written, what is left of the replacement
    // is short, and since each takes long to slim, its result is worth more at once than an
    // overlap with the next one's work.
    void replace_open() {
        settle();
        if (open.queue.empty()) return;
        auto group = std::make_unique<batch_group>(std::move(open));
        open = batch_group();
        if (group->batch->size() == 0) {
            hand_out(*group);
            return;
        }
        for (const std::unique_ptr<waiting>& w : group->queue) w->live = false;
        group->bytes = group->batch->bytes();
        const bool large = group->bytes / group->batch->size() >= slim::large_file_bytes;
        batch_group* const g = group.get();
        // Replaced here and now when the caller wants no overlap, or when no thread is to be
        // had (nothing is being replaced meanwhile, so that its records, given on this thread,
        // settle nothing).
        bool replaced_here = !beside;
        if (beside) {
            try {
                moved = std::async(std::launch::async, [g] { g->replaced = g->batch->commit(); });
            } catch (const std::system_error&) {
                replaced_here = true;
            }
        }
        if (replaced_here) {
            moved = std::future<void>();
            g->replaced = g->batch->commit();
        }
        moving = std::move(group);
        if (g->bytes >= batch_bytes || large) settle();
    }
};

document_run::document_run(bool deep, bool keep_dates, bool beside) : state_(std::make_unique<state>()) {
    state_->deep = deep;
    state_->keep_dates = keep_dates;
    state_->beside = beside;
}

document_run::~document_run() {
    if (state_->moved.valid()) state_->moved.wait();
}

void document_run::finish() {
    state& s = *state_;
    s.settle();
    s.replace_open();
    s.settle();
}

std::size_t document_run::slim(const std::vector<std::string>& files, document_sink& sink,
                               const std::function<bool()>& stop_requested) {
    state& s = *state_;
    std::size_t index = 0;
    for (; index < files.size(); ++index) {
        if (stop_requested && stop_requested()) break;
        auto w = std::make_unique<waiting>();
        w->index = index;
        w->count = files.size();
        w->sink = &sink;
        w->report = sink.started(index, files.size());
        for (int attempt = 0;; ++attempt) {
            waiting* const self = w.get();
            w->live = s.nothing_waits();
            const std::thread::id caller = std::this_thread::get_id();
            const slim::report_fn report = [self, &s, caller](const slim::record& r) {
                if (self->live) {
                    if (self->report) self->report(r);
                } else {
                    self->records.push_back(r);
                }
                // Each step of a document is a moment to give out the results of a replacement
                // that has ended meanwhile, so that they do not wait for the whole document (a
                // large one takes seconds). Never from the replacing thread.
                if (std::this_thread::get_id() == caller) s.settle_if_done();
            };
            try {
                w->in_batch = s.open.batch->add(files[index], s.deep, report, w->outcome.result, s.keep_dates);
                w->outcome.ok = !w->in_batch;
                if (w->outcome.ok && w->outcome.result.bytes_before >= 0)
                    w->outcome.bytes_before = w->outcome.result.bytes_before;
                if (w->in_batch && s.open.batch->size() == 1) s.open.first_added = std::chrono::steady_clock::now();
            } catch (const slim::failure& f) {
                // The document may be one a batch holds already (a job may list a document
                // twice): the batches are replaced first, and the document tried again after them.
                if (f.kind() == slim::failure_kind::lock && attempt == 0 &&
                    (s.open.batch->size() > 0 || s.moving)) {
                    s.replace_open();
                    s.settle();
                    w->records.clear();
                    continue;
                }
                w->outcome = failed_outcome(std::current_exception());
            } catch (...) {
                w->outcome = failed_outcome(std::current_exception());
            }
            break;
        }
        if (!w->in_batch && s.nothing_waits()) {
            sink.finished(index, files.size(), w->outcome);
        } else {
            s.open.queue.push_back(std::move(w));
            const slim::replacement_batch& batch = *s.open.batch;
            const std::uint64_t bytes = batch.bytes() + (s.moving ? s.moving->bytes : 0);
            if (batch.size() >= batch_documents || bytes >= batch_bytes ||
                (batch.size() > 0 && std::chrono::steady_clock::now() - s.open.first_added >= batch_wait))
                s.replace_open();
        }
        s.settle_if_done();
    }
    // What the batch holds is replaced: beside the caller's next work where asked for, its
    // results and those of the documents after it then coming with the next call, or in finish().
    // Every result before it is out.
    if (s.open.batch->size() > 0)
        s.replace_open();
    else
        s.settle();
    return index;
}

std::size_t run_documents(const std::vector<std::string>& files, bool deep, bool keep_dates, document_sink& sink,
                          const std::function<bool()>& stop_requested) {
    document_run run(deep, keep_dates, false);
    const std::size_t handled = run.slim(files, sink, stop_requested);
    run.finish();
    return handled;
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
