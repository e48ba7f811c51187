/*
 * Collects lines in one string, whose being non-empty is the sole sign that lines are held.
 */
#include "tamsley/held_lines.h"

#include <utility>

namespace tamsley {

held_lines::held_lines(write_fn write, clock_fn clock) : write_(std::move(write)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

held_lines::~held_lines() { flush(); }

void held_lines::put(const std::string& line, bool may_hold) {
    const bool was_holding = !held_.empty();
    if (may_hold) {
        const auto now = clock_();
        if (!was_holding) held_since_ = now;
        held_ += line;
        // Age counts from the first held line, not the latest: with puts at 0, 30 and 55 ms, the
        // third writes all three. No timer runs, so a quiet spell needs flush().
        if (now - held_since_ >= longest_hold) flush();
        return;
    }
    if (!was_holding) {
        if (write_) write_(line.data(), line.size());
        return;
    }
    held_ += line;
    flush();
}

void held_lines::flush() {
    if (held_.empty()) return;
    if (write_) write_(held_.data(), held_.size());
    held_.clear();
}

void held_lines::set_writer(write_fn write) {
    flush();
    write_ = std::move(write);
}

}  // namespace tamsley
