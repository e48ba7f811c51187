// Sequential, bounds-checked reading of big-endian fields from a region of a source. Every read
// first checks that the field lies inside the region; a field that does not is reported as a
// format_error naming what was being read ("truncated layer record").
//
// A structure inside the region is read through a cursor of its own: region() and
// length_prefixed() consume the structure's bytes from this cursor and return a cursor confined
// to them, so a reader of the structure can never run past its end, and the reader of the
// enclosing structure goes on right after it whatever the inner reader left unread.
#pragma once

#include "document.h"
#include "fourcc.h"
#include "source.h"

#include <cstdint>
#include <string>

namespace psd {

class cursor {
public:
    // Reads [begin, end) of src; end must not exceed the source's size.
    cursor(const source& src, std::uint64_t begin, std::uint64_t end, std::string what);

    std::uint64_t begin() const { return begin_; }
    std::uint64_t pos() const { return pos_; }
    std::uint64_t end() const { return end_; }
    std::uint64_t remaining() const { return end_ - pos_; }
    const source& src() const { return *src_; }
    // What is being read, for messages; changed as the reader moves between structures.
    void set_context(std::string what) { what_ = std::move(what); }
    const std::string& context() const { return what_; }

    // Ensures n more bytes exist; otherwise throws "truncated <context>".
    void require(std::uint64_t n) const;
    [[noreturn]] void fail_truncated() const;
    void seek(std::uint64_t offset);  // inside [begin, end]
    void skip(std::uint64_t n);

    std::uint8_t u8();
    std::uint16_t u16();
    std::int16_t i16() { return std::int16_t(u16()); }
    std::uint32_t u32();
    std::int32_t i32() { return std::int32_t(u32()); }
    std::uint64_t u64();
    std::uint64_t length(int width) { return width == 8 ? u64() : u32(); }
    psd::fourcc fourcc();
    void read(void* dst, std::size_t n);
    // n bytes as a buffer or as a string; n is checked against the region before anything is
    // allocated.
    bytes read_bytes(std::uint64_t n);
    std::string read_string(std::uint64_t n);

    // Consumes the next n bytes and returns a cursor confined to them, reading as `what`. When
    // fewer remain, throws format_error(overrun), or "truncated <what>" without one.
    cursor region(std::uint64_t n, std::string what, const char* overrun = nullptr);
    // A length field of `width` bytes (4 or 8) and the bytes it counts: consumes both and returns
    // a cursor confined to the counted bytes, as region() does. A length field cut short is
    // "truncated <what>" too.
    cursor length_prefixed(int width, std::string what, const char* overrun = nullptr);

private:
    const source* src_;
    std::uint64_t begin_;
    std::uint64_t pos_;
    std::uint64_t end_;
    std::string what_;
};

}  // namespace psd
