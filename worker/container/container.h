// The one interface every container answers, whatever it is (a Photoshop document, a PNG, a JPEG,
// a TIFF): what its XMP packets and embedded documents give to remove, what a scan reports, how
// its new file is written as pieces, and how the written file is checked. The pipeline (slim/)
// knows files only through it; factory/ opens the right one by the file's first bytes.
#pragma once

#include "base/report.h"
#include "documents/clean_document.h"
#include "psd/document.h"

#include <cstdint>
#include <functional>
#include <string>

namespace container {

// What a file is opened for: a run (clean, write, verify) or a scan (scan only).
enum class purpose { run, scan };

// The block at which a run's new file is to share its unchanged bulk with the original; 0 for a
// copy. Asked once, when the container is ready to decide how it edits (see sharing_block_for).
using share_block_fn = std::function<std::uint64_t()>;

// What a scan finds: the figures a run would give, without writing anything.
struct findings {
    std::uint64_t size = 0;            // the file's size now
    std::int64_t bytes_removable = 0;  // size minus the size a run writes (without block padding)
    slim::clean_result cleaned;        // what a run removes, at every depth it reaches
};

class file {
public:
    virtual ~file() = default;

    // Cleans the file in memory (with deep, the embedded documents too, where the container has
    // any). Writes nothing. Opened for a run only.
    virtual slim::clean_result clean(bool deep, const slim::report_fn& report) = 0;
    // Writes the cleaned file into out, as pieces: its new bytes from memory, the rest offered as
    // copies of the original (see psd::sink::copy_range).
    virtual void write(psd::sink& out) = 0;
    // Reads the written file back; throws slim::failure (verify) unless it matches.
    virtual void verify(const std::string& written) = 0;
    // The block at which write() shares the unchanged bulk with the original (0: it copies);
    // known once cleaned.
    virtual std::uint64_t share_block() const = 0;

    // What a run would give, found without writing anything and without log lines (they speak of
    // a run). Opened for a scan only.
    virtual findings scan(bool deep) = 0;
};

}  // namespace container
