/*
 * Runs zlib over whole buffers in both directions, feeding input in pieces of at most 1 GiB and
 * growing the output as it fills. Both loops count progress by how far avail_out fell, since a
 * call may fill only part of the space offered, and trim the output to that count at the end.
 */
#include "png/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace formats::zlib_stream {

namespace {

// zlib counts in 32-bit units: larger buffers are fed to it in pieces.
constexpr std::size_t piece = std::size_t(1) << 30;

uInt piece_of(std::size_t left) { return static_cast<uInt>(std::min(left, piece)); }

}  // namespace

bool inflate_exactly(const std::uint8_t* data, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& out) {
    out.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    std::size_t in_left = size;
    stream.next_in = const_cast<Bytef*>(data);
    // The output grows by doubling up to limit + 1 bytes: one byte over tells a stream too large.
    std::size_t have = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (have == out.size()) {
            // With a limit of 100000 the buffer goes from 65536 to 100001 bytes; once that is full
            // too, it cannot grow and the loop ends with the stream rejected.
            const std::size_t grown = std::min(limit + 1, std::max<std::size_t>(out.size() * 2, 64 * 1024));
            if (grown <= out.size()) break;
            out.resize(grown);
        }
        if (stream.avail_in == 0 && in_left > 0) {
            stream.avail_in = piece_of(in_left);
            in_left -= stream.avail_in;
        }
        stream.next_out = out.data() + have;
        stream.avail_out = piece_of(out.size() - have);
        const uInt offered = stream.avail_out;
        result = inflate(&stream, Z_NO_FLUSH);
        have += offered - stream.avail_out;
        // No progress with input left to give is not an error; with none left, the stream is cut.
        if (result == Z_BUF_ERROR && (stream.avail_in > 0 || in_left > 0)) result = Z_OK;
    }
    // Reaching the stream's end is not enough: input left over, in the current piece or not yet
    // handed on, means other bytes follow it.
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && in_left == 0 && have <= limit;
    inflateEnd(&stream);
    if (!whole) {
        out.clear();
        return false;
    }
    out.resize(have);
    return true;
}

std::vector<std::uint8_t> deflate_all(const std::uint8_t* data, std::size_t size) {
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) throw std::bad_alloc();
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(std::min<std::size_t>(size, piece))) + 64);
    std::size_t in_left = size;
    std::size_t have = 0;
    stream.next_in = const_cast<Bytef*>(data);
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (stream.avail_in == 0 && in_left > 0) {
            stream.avail_in = piece_of(in_left);
            in_left -= stream.avail_in;
        }
        if (have == out.size()) out.resize(out.size() * 2);
        stream.next_out = out.data() + have;
        stream.avail_out = piece_of(out.size() - have);
        const uInt offered = stream.avail_out;
        // Finishing starts with the last piece and stays on until the stream ends, as zlib
        // requires; empty input finishes at once and still gives a valid stream.
        result = deflate(&stream, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
        have += offered - stream.avail_out;
        // Z_BUF_ERROR only means no progress in this call, so the loop goes on.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            deflateEnd(&stream);
            throw std::runtime_error("zlib could not compress the XMP packet");
        }
    }
    deflateEnd(&stream);
    out.resize(have);
    return out;
}

}  // namespace formats::zlib_stream
