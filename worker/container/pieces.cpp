/*
 * Builds a new file as an ordered list of pieces, turns that list into bytes or streams it to a
 * sink, and compares stretches of two files. The order of the pieces is the order of the file, so
 * callers add them from front to back. For checking, run_comparer gathers adjoining stretches and
 * passes each run to range_comparer::same, which compares in memory, around shared storage or
 * through buffers, whichever the two sources allow.
 */
#include "container/pieces.h"

#include "psd/document.h"
#include "psd/extent_sharing.h"
#include "psd/file_io.h"

#include <algorithm>
#include <cstring>

namespace formats {

// Has no bounds check of its own: the range must already lie inside bytes_.
void view_source::read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const {
    std::memcpy(dst, bytes_.data() + offset, n);
}

void read_header(const psd::source& file, std::uint64_t offset, void* dst, std::size_t n) {
    const int fd = file.file_descriptor();
    if (fd < 0 || file.memory()) {
        file.read(offset, dst, n);
        return;
    }
    // This path bypasses source::read, so the range is checked here, against the source's size and
    // before file_offset turns it into a place in the descriptor's file.
    if (!fits(offset, n, file.size())) throw psd::format_error("read past the end of the document");
    if (n > 0) psd::file_io::read_at(fd, file.file_offset(offset), dst, n);
}

void add_copied(std::vector<piece>& pieces, std::uint64_t from, std::uint64_t size) {
    if (size == 0) return;
    // Stretches 0 to 100 and 100 to 150 become one piece of 150 bytes. A literal in between
    // prevents the join, which keeps the order.
    if (!pieces.empty() && pieces.back().copied && pieces.back().from + pieces.back().size == from) {
        pieces.back().size += size;
        return;
    }
    piece p;
    p.copied = true;
    p.from = from;
    p.size = size;
    pieces.push_back(std::move(p));
}

void add_literal(std::vector<piece>& pieces, std::vector<std::uint8_t> bytes) {
    piece p;
    // Taken before the move, which leaves bytes without its content; new_size() counts on this
    // field for literals too.
    p.size = bytes.size();
    p.literal = std::move(bytes);
    pieces.push_back(std::move(p));
}

void pieces_to_bytes(image_edit& edit, const std::vector<std::uint8_t>& original) {
    // Has to come before the first insert, since new_size() adds bytes.size() to the pieces.
    psd::file_io::reserve_large(edit.bytes, std::size_t(edit.new_size()));
    for (const piece& p : edit.pieces) {
        if (p.copied) edit.bytes.insert(edit.bytes.end(), original.begin() + std::ptrdiff_t(p.from),
                                        original.begin() + std::ptrdiff_t(p.from + p.size));
        else edit.bytes.insert(edit.bytes.end(), p.literal.begin(), p.literal.end());
    }
    // Left in place, the pieces would make new_size() count the file twice.
    edit.pieces.clear();
}

void write_pieces(const image_edit& edit, const psd::source& original, psd::sink& out) {
    for (const piece& p : edit.pieces) {
        if (p.copied) original.write_to(p.from, p.size, out);
        else out.write(p.literal.data(), p.literal.size());
    }
}

bool range_comparer::same(const psd::source& a, std::uint64_t at_a, const psd::source& b, std::uint64_t at_b,
                          std::uint64_t size) {
    // A stretch outside either file counts as a difference instead of throwing, and the pointer
    // arithmetic below relies on this check.
    if (!fits(at_a, size, a.size()) || !fits(at_b, size, b.size())) return false;
    if (a.memory() && b.memory()) return std::memcmp(a.memory() + at_a, b.memory() + at_b, std::size_t(size)) == 0;
    if (shared_storage_ && size >= psd::extent_sharing::minimum_shared_bytes && a.file_descriptor() >= 0 &&
        b.file_descriptor() >= 0) {
        const std::vector<psd::extent_sharing::stretch> shared = psd::extent_sharing::same_storage(
            a.file_descriptor(), a.file_offset(at_a), b.file_descriptor(), b.file_offset(at_b), size);
        // done is the end of the part already settled, counted from the start of the range. In a
        // range of 100 with a shared stretch at 40 of length 20, 0 to 40 and 60 to 100 are read.
        // The stretches must be in order and not overlap, or s.offset - done would wrap around.
        std::uint64_t done = 0;
        for (const psd::extent_sharing::stretch& s : shared) {
            if (!read_and_compare(a, at_a + done, b, at_b + done, s.offset - done)) return false;
            done = s.offset + s.length;
        }
        return read_and_compare(a, at_a + done, b, at_b + done, size - done);
    }
    return read_and_compare(a, at_a, b, at_b, size);
}

bool range_comparer::read_and_compare(const psd::source& a, std::uint64_t at_a, const psd::source& b,
                                      std::uint64_t at_b, std::uint64_t size) {
    constexpr std::uint64_t piece = 1 << 20;
    // The buffers only grow, to 1 MiB at most, and right_ always matches left_. A size of 0 needs
    // no buffer and compares as equal.
    if (left_.size() < std::min(size, piece)) {
        left_.resize(std::size_t(std::min(size, piece)));
        right_.resize(left_.size());
    }
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(size - done, left_.size()));
        if (shared_storage_) {
            // Only the bytes compared: a source's read-ahead window would also read the blocks
            // around them, which the two files share and which are not in memory (the new file's
            // were never read, the original's are being dropped), from the disk that is busy
            // with the new file's flush at that moment.
            read_header(a, at_a + done, left_.data(), n);
            read_header(b, at_b + done, right_.data(), n);
        } else {
            a.read(at_a + done, left_.data(), n);
            b.read(at_b + done, right_.data(), n);
        }
        if (std::memcmp(left_.data(), right_.data(), n) != 0) return false;
        done += n;
    }
    return true;
}

// True may only mean that the stretch was stored, so done() must follow the last add. After (0,
// 10, 5), the stretch (5, 15, 5) extends the run to 10 bytes; a gap in either file compares the
// run and starts a new one.
bool run_comparer::add(std::uint64_t at_a, std::uint64_t at_b, std::uint64_t size) {
    if (size_ > 0 && at_a == at_a_ + size_ && at_b == at_b_ + size_) {
        size_ += size;
        return true;
    }
    if (!done()) return false;
    at_a_ = at_a;
    at_b_ = at_b;
    size_ = size;
    return true;
}

// Clears the run before comparing it, so a failed result is not remembered: a second call returns
// true, and the caller must act on the first false.
bool run_comparer::done() {
    const std::uint64_t size = size_;
    size_ = 0;
    return size == 0 || compare_.same(a_, at_a_, b_, at_b_, size);
}

}  // namespace formats
