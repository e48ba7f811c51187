// Whole zlib streams in memory, for the compressed text of a PNG iTXt chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats::zlib_stream {

// Inflates one zlib stream that fills exactly size bytes. False when the stream is damaged, ends
// early, is followed by other bytes, or would inflate to more than limit bytes (what a small
// chunk claims to hold is not trusted).
bool inflate_exactly(const std::uint8_t* data, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& out);

// One zlib stream of data, compressed as far as zlib goes (level 9): the written chunk is never
// larger than it needs to be.
std::vector<std::uint8_t> deflate_all(const std::uint8_t* data, std::size_t size);

}  // namespace formats::zlib_stream
