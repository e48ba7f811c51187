// Whether a document's unchanged bulk is shared with the original instead of copied, and at which
// block size: only for large documents, and only where the folder's file system shares extents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace slim {

// Documents from this size on are written by sharing. Below it, copying the bulk costs little
// next to the rest of the work, and aligning the edits (up to one block of padding per rewritten
// XMP packet) would give up some of the saving for nothing measurable.
constexpr std::uint64_t sharing_threshold = std::uint64_t(64) << 20;

// The block size to align the edits of the document at path (of `size` bytes) to, and at which
// its writer shares ranges with it; 0 for a plain copy. Whether the folder's file system shares
// extents is found out once per folder, by a small clone next to the document, under one of the
// document's temporary names (for a folder whose names may be at most name_max bytes long).
std::uint64_t sharing_block_for(const std::string& path, std::uint64_t size, std::size_t name_max);

}  // namespace slim
