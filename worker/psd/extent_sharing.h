// Sharing unchanged data with the source file instead of copying it, on file systems whose files
// can share extents (Linux: XFS with reflink, btrfs; a clone of whole blocks). Where a system or
// file system cannot, probe() answers 0 and nothing here is used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace psd {
class sink;
}

namespace psd::extent_sharing {

// Ranges shorter than this are copied even where they could be shared: copying them costs well
// under a millisecond, and each shared range is an extent of its own in the new file.
constexpr std::uint64_t minimum_shared_bytes = 1 << 20;

// The block size at which the file system holding the file `source` shares extents between
// files, found by sharing the first block of source into the new file `scratch` (in the same
// folder), which is deleted again. 0 when it cannot, or on any failure; never throws.
std::uint64_t probe(const std::string& source, const std::string& scratch);

// The write position of an open file; throws io_error.
std::uint64_t position(int fd);

// Shares size bytes of in_fd at in_offset into out_fd at its write position (offsets and size
// whole blocks) and moves that position past them. Returns the number of bytes shared: less than
// size when the file system refused the rest, which the caller then copies.
std::uint64_t share(int in_fd, std::uint64_t in_offset, int out_fd, std::uint64_t out_offset, std::uint64_t size);

// A stretch of two ranges compared by same_storage: its offset from the start of both, and length.
struct stretch {
    std::uint64_t offset;
    std::uint64_t length;
};

// The stretches, in order, in which [at_a, at_a + size) of the open file fd_a and [at_b, at_b +
// size) of fd_b are stored in the same place on disk, byte for byte, so that they read the same:
// data the file system has placed at one physical address (not delayed, unwritten, encoded or
// packed with metadata). Both files are flushed first, so that data written over a shared block
// has its own place. Empty where the system cannot tell, or on any failure; never throws.
std::vector<stretch> same_storage(int fd_a, std::uint64_t at_a, int fd_b, std::uint64_t at_b, std::uint64_t size);

// Copies [offset, offset + size) of in_fd to out, whose file out_fd is written at its position:
// the whole blocks that lie at the same offset modulo block in both files are shared; the rest is
// copied by kernel_copy(offset, n) (a copy to the position; false when it cannot), or else read
// and written through out. block becomes 0 when the file system refuses to share, so that later
// ranges are only copied.
void copy_sharing_blocks(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd, std::uint64_t& block,
                         const std::function<bool(std::uint64_t, std::uint64_t)>& copy, sink& out);

}  // namespace psd::extent_sharing
