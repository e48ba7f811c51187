// The image resources section: a u32 length, then resource blocks (signature, id, Pascal name,
// u32 data size, data padded to an even length).
#pragma once

#include "cursor.h"
#include "fourcc.h"
#include "source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace psd {

struct image_resource {
    std::uint64_t start = 0;  // the signature
    fourcc signature;         // "8BIM", rarely "MeSa", "PHUT", "AgHg", "DCSR"
    std::uint16_t id = 0;
    std::uint64_t size_field = 0;  // offset of the u32 data size
    std::uint32_t size = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t end = 0;  // after the data and its padding
    // Whether this file pads the data to an even length. Only an odd-sized last resource
    // without its pad byte shows that a file does not.
    bool pads_to_even = true;
};

struct image_resource_section {
    std::uint64_t length_field = 0;  // offset of the section's u32 length
    std::uint64_t begin = 0;         // first resource
    std::uint64_t end = 0;           // end of the section
    std::vector<image_resource> resources;
    std::uint64_t tail = 0;  // zero padding after the last resource, kept as it is
};

// Reads the section whose length field is at the cursor and moves the cursor past the section;
// throws format_error.
image_resource_section read_image_resources(cursor& file);

}  // namespace psd
