// Saving: the document as a list of segments (ranges of sources, new bytes, rebuilt length
// fields), streamed to a sink or presented as a source of its own.
#pragma once

#include "source.h"
#include "structure.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace psd {

struct segment {
    // [offset, offset + size) of `from`, unless `data` is set; then these bytes.
    std::shared_ptr<const source> from;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::shared_ptr<const bytes> data;
};

struct document_edits {
    std::map<std::size_t, std::shared_ptr<const bytes>> resources;  // resource index -> new data
    std::map<std::size_t, std::shared_ptr<const source>> linked;    // linked entry index -> new file
};

// The segments of the whole document in src with the edits applied. Unchanged bytes are source
// ranges; the length fields of the containers enclosing an edit are rebuilt, keeping their width
// and the file's padding convention. Throws format_error when an edit overflows a length field.
std::vector<segment> build_segments(const std::shared_ptr<const source>& src, const document_structure& s,
                                    const document_edits& edits);

std::uint64_t total_size(const std::vector<segment>& segments);

// Streams the segments to out (see source::write_to).
void write_segments(const std::vector<segment>& segments, sink& out);

// The bytes the segments describe, as a source: read in place from the sources the segments
// name, never built in memory.
std::shared_ptr<const source> make_segmented_source(std::vector<segment> segments);

// A sink that appends to a buffer in memory.
class bytes_sink final : public sink {
public:
    explicit bytes_sink(bytes& out) : out_(out) {}
    void write(const std::uint8_t* data, std::size_t size) override { out_.insert(out_.end(), data, data + size); }

private:
    bytes& out_;
};

}  // namespace psd
