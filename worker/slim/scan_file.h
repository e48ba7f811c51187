// What slimming a document would give back, found without writing anything: the document is
// opened, cleaned in memory exactly as a run cleans it, and the size of what a run would write is
// taken from the edited view. Only the structure is read (header, image resources, layer
// records, the blocks that hold embedded documents and their own structure); image data never.
#pragma once

#include <cstdint>
#include <string>

namespace slim {

struct scan_result {
    std::uint64_t size = 0;            // the document's size now
    std::int64_t bytes_removable = 0;  // size minus the size a run writes (without block padding)
    int removed = 0;                   // XMP elements a run removes, at every depth it reaches
    int embedded = 0;                  // embedded documents a run stores back
    int ancestors = 0;                 // ancestor identifiers among the removed elements
    int history_entries = 0;           // history events among the removed elements

    bool removable() const { return removed > 0 || embedded > 0; }
};

// Scans one document, with deep the embedded documents at every depth as well. Throws what
// opening the document throws (describe_failure gives the reason a run would give). Reports
// nothing: the cleaning's log lines speak of a run ("cleaned"), which a scan is not.
scan_result scan_file(const std::string& path, bool deep);

}  // namespace slim
