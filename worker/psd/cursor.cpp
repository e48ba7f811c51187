/*
 * Reads big-endian fields in order from a slice of a source. The fixed-width readers all end in
 * read(), which checks the room left before it touches the source and moves the position last,
 * while region() hands part of the slice to a second cursor with a position of its own.
 */
#include "cursor.h"

#include "checked.h"

namespace psd {

cursor::cursor(const source& src, std::uint64_t begin, std::uint64_t end, std::string what)
    : src_(&src), begin_(begin), pos_(begin), end_(end), what_(std::move(what)) {
    if (begin > end || end > src.size()) throw format_error("truncated " + what_);
}

void cursor::fail_truncated() const { throw format_error("truncated " + what_); }

void cursor::require(std::uint64_t n) const {
    // The subtraction cannot wrap, as pos_ never passes end_, while pos_ + n could for a huge n.
    if (n > end_ - pos_) fail_truncated();
}

void cursor::seek(std::uint64_t offset) {
    if (offset < begin_ || offset > end_) fail_truncated();
    pos_ = offset;
}

void cursor::skip(std::uint64_t n) {
    require(n);
    pos_ += n;
}

void cursor::read(void* dst, std::size_t n) {
    require(n);
    src_->read(pos_, dst, n);
    pos_ += n;
}

std::uint8_t cursor::u8() {
    std::uint8_t b;
    read(&b, 1);
    return b;
}

std::uint16_t cursor::u16() {
    std::uint8_t b[2];
    read(b, 2);
    return std::uint16_t((b[0] << 8) | b[1]);
}

std::uint32_t cursor::u32() {
    std::uint8_t b[4];
    read(b, 4);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

std::uint64_t cursor::u64() {
    std::uint64_t high = u32();
    // The high half is read in its own statement because the order of two reads inside one
    // expression is not fixed.
    return (high << 32) | u32();
}

fourcc cursor::fourcc() {
    char b[4];
    read(b, 4);
    return psd::fourcc::from_bytes(b);
}

bytes cursor::read_bytes(std::uint64_t n) {
    require(n);
    bytes out(static_cast<std::size_t>(n));
    read(out.data(), out.size());
    return out;
}

std::string cursor::read_string(std::uint64_t n) {
    require(n);
    std::string out(static_cast<std::size_t>(n), '\0');
    read(out.data(), out.size());
    return out;
}

cursor cursor::region(std::uint64_t n, std::string what, const char* overrun) {
    if (n > remaining()) throw format_error(overrun ? std::string(overrun) : "truncated " + what);
    // At position 10 with n of 4, the inner cursor covers 10 up to 14 and this one goes on at 14.
    cursor inner(*src_, pos_, pos_ + n, std::move(what));
    pos_ += n;
    return inner;
}

cursor cursor::length_prefixed(int width, std::string what, const char* overrun) {
    // Checked here so that the message names the new structure, not this cursor's context.
    if (std::uint64_t(width) > remaining()) throw format_error("truncated " + what);
    const std::uint64_t n = length(width);
    return region(n, std::move(what), overrun);
}

}  // namespace psd
