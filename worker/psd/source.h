// Where a document's bytes come from: an open file (read with positioned reads through a small
// window cache), a buffer in memory, or a window onto another source (an embedded document read
// in place from its parent). No source ever holds a whole file it did not receive as a buffer.
#pragma once

#include "document.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace psd {

class source {
public:
    virtual ~source() = default;

    virtual std::uint64_t size() const = 0;

    // Copies exactly n bytes at offset into dst. A range outside the source is a format_error;
    // a failing read of the underlying file an io_error.
    void read(std::uint64_t offset, void* dst, std::size_t n) const;

    // For sources backed by an open file: its descriptor and where a source offset lies in the
    // file, so unchanged ranges can be copied by the kernel. -1 for other sources.
    virtual int file_descriptor() const { return -1; }
    virtual std::uint64_t file_offset(std::uint64_t offset) const { return offset; }

    // A hint that [offset, offset + length) will be read soon: a file's source asks the system to
    // start reading those pages into its cache now, without waiting for them (see
    // file_io::expect_read); a source in memory ignores it. Never fails, whatever the range.
    virtual void will_need(std::uint64_t offset, std::uint64_t length) const;

    // For sources backed by memory: the bytes themselves, else nullptr.
    virtual const std::uint8_t* memory() const { return nullptr; }

    // Streams [offset, offset + size) to out: straight from memory, as a kernel copy of a file
    // range when the sink offers one, otherwise through a bounded buffer.
    virtual void write_to(std::uint64_t offset, std::uint64_t size, sink& out) const;

protected:
    // offset + n is already known to lie inside the source.
    virtual void read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const = 0;
};

// True when every byte of [begin, end) of src is zero (the range must lie inside src).
bool is_zero_range(const source& src, std::uint64_t begin, std::uint64_t end);

// Streams size bytes to out through a bounded buffer, filling it piece by piece with
// read(offset of the piece, buffer, length of the piece).
void copy_through_buffer(std::uint64_t offset, std::uint64_t size, sink& out,
                         const std::function<void(std::uint64_t, std::uint8_t*, std::size_t)>& read);
// The same for [offset, offset + size) of the open file fd; throws io_error.
void copy_file_through_buffer(int fd, std::uint64_t offset, std::uint64_t size, sink& out);

// Opens a file for reading; throws io_error with the system's message.
std::shared_ptr<const source> open_file_source(const std::string& path);
// The same for a file opened already: the source owns fd from now on (also when this throws).
std::shared_ptr<const source> adopt_file_source(int fd);
std::shared_ptr<const source> make_memory_source(std::shared_ptr<const bytes> data);
// The bytes [offset, offset + size) of parent, which must lie inside it.
std::shared_ptr<const source> make_window_source(std::shared_ptr<const source> parent, std::uint64_t offset,
                                                 std::uint64_t size);

}  // namespace psd
