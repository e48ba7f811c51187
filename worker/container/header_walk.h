// Reading the headers of a file's chunks one after the other, a header every few kilobytes of a
// large file (a PNG's chunks): each read goes straight to the file, as read_header reads it.
//
// A file that is not in the system's cache (the usual case in an archive) would pay one disk
// read per header, one after the other, each waiting for the last. Encoders write the image data
// in chunks of one size, so the headers lie at one stride: once two steps in a row are the same
// and a header had to come from the disk, the places of the next headers are predicted and the
// system is asked for their pages at once (psd::source::will_need), so that the disk reads them
// side by side while the walk goes on. A wrong prediction costs one page read for nothing. Where
// the file is in the cache, nothing is asked for ahead.
//
// At a steady stride the next headers are also read together, a batch in one call to the system
// where it can (psd::batch_read): a walk of thousands of headers would otherwise spend more on
// its calls than on reading. A wrong prediction (the run of one size ends) costs the reads of the
// rest of that batch; the header really there is then read on its own.
#pragma once

#include "psd/source.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

class header_walk {
public:
    explicit header_walk(const psd::source& file) : file_(file) {}

    // Reads n bytes at offset (the file must hold them; throws what source::read throws). The
    // offsets of one walk are given in increasing order.
    void read(std::uint64_t offset, void* dst, std::size_t n);

    // How many headers at most are asked for ahead of the one read, and how few may be left of
    // them before more are asked for.
    static constexpr std::uint64_t ahead = 128;
    static constexpr std::uint64_t refill = ahead / 2;
    // How many headers at most are read in one batch, and how many at least are worth one.
    static constexpr std::uint64_t batch = 128;
    static constexpr std::uint64_t smallest_batch = 32;

private:
    void keep_ahead(std::uint64_t offset, std::size_t n);
    // Whether the batch holds the n bytes at offset; copies them to dst.
    bool from_batch(std::uint64_t offset, void* dst, std::size_t n) const;
    // Reads the predicted headers after offset (the file's, at fd) into the batch.
    void read_batch(int fd, std::uint64_t offset, std::size_t n);

    const psd::source& file_;
    std::uint64_t last_ = 0;    // the offset read last
    std::uint64_t stride_ = 0;  // its step from the one before (0: none yet, or backwards)
    bool steady_ = false;       // the last two steps were the same
    bool cold_ = false;         // a header was not in the cache: the rest is asked for ahead
    std::uint64_t asked_until_ = 0;   // the last predicted header asked for
    std::uint64_t asked_stride_ = 0;  // at this stride (0: none asked)
    std::uint64_t asked_page_ = ~std::uint64_t(0);  // the last page asked for
    // The headers read in a batch: batch_count_ of batch_size_ bytes each, from batch_first_ on
    // at batch_stride_.
    std::vector<std::uint8_t> batch_;
    std::uint64_t batch_first_ = 0;
    std::uint64_t batch_stride_ = 0;
    std::uint64_t batch_count_ = 0;
    std::size_t batch_size_ = 0;
};

}  // namespace formats
