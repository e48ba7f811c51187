// What every container's new file is made of, and how it is written and checked piece by piece:
// the stretches of the original it keeps are copied by the kernel where it can (shared with the
// original where the file system allows), the new headers and packets are written from memory,
// and the written file is compared with the original through two bounded buffers. No container
// ever holds a whole file it did not receive in memory.
#pragma once

#include "container/image_edit.h"
#include "psd/source.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

// A source over bytes the caller keeps alive (a file already in memory).
class view_source final : public psd::source {
public:
    explicit view_source(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::uint8_t* memory() const override { return bytes_.data(); }

protected:
    void read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const override;

private:
    const std::vector<std::uint8_t>& bytes_;
};

// Reads n bytes at offset without passing through the source's read-ahead window: for headers
// spread over a large file (a chunk's every few kilobytes), where the window would read the
// whole file a window at a time, and for the few bytes read of a new file that shares most of
// its blocks with the original, where the window would read shared blocks from the disk. Throws
// what source::read throws.
void read_header(const psd::source& file, std::uint64_t offset, void* dst, std::size_t n);

// Adds to pieces size bytes of the original from `from`, joined to the piece before when that
// one ends where this one starts.
void add_copied(std::vector<piece>& pieces, std::uint64_t from, std::uint64_t size);
// Adds literal bytes.
void add_literal(std::vector<piece>& pieces, std::vector<std::uint8_t> bytes);

// The new file of edit.pieces, made from the original in memory, into edit.bytes (pieces cleared).
void pieces_to_bytes(image_edit& edit, const std::vector<std::uint8_t>& original);

// Writes edit.pieces: the kept stretches are offered to out as copies of the original's file
// (see psd::sink::copy_range).
void write_pieces(const image_edit& edit, const psd::source& original, psd::sink& out);

// Whether [offset, offset + size) lies inside a file of total bytes.
inline bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    return offset <= total && size <= total - offset;
}

// Compares stretches of two files piece by piece, through two buffers it keeps for all of them.
// Where two files share their storage (a new file whose image data was cloned from the original),
// the blocks both keep at the same place on disk hold the same bytes: only the rest is read.
class range_comparer {
public:
    explicit range_comparer(bool shared_storage) : shared_storage_(shared_storage) {}

    bool same(const psd::source& a, std::uint64_t at_a, const psd::source& b, std::uint64_t at_b, std::uint64_t size);

private:
    bool read_and_compare(const psd::source& a, std::uint64_t at_a, const psd::source& b, std::uint64_t at_b,
                          std::uint64_t size);

    bool shared_storage_;
    std::vector<std::uint8_t> left_;
    std::vector<std::uint8_t> right_;
};

// Stretches that must be equal in two files, given in order: runs that follow each other in both
// files are compared as one, so that a file of thousands of chunks is compared in a few reads.
class run_comparer {
public:
    run_comparer(range_comparer& compare, const psd::source& a, const psd::source& b)
        : compare_(compare), a_(a), b_(b) {}
    // False as soon as a stretch given so far differs (checked when a run ends, and by done()).
    bool add(std::uint64_t at_a, std::uint64_t at_b, std::uint64_t size);
    bool done();

private:
    range_comparer& compare_;
    const psd::source& a_;
    const psd::source& b_;
    std::uint64_t at_a_ = 0;
    std::uint64_t at_b_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace formats
