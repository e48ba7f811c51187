// Cleaning one opened document in memory: its own XMP and, when asked, the XMP of every
// embedded Photoshop document at any depth.
#pragma once

#include "psd/document.h"
#include "base/report.h"

#include <set>
#include <string>

namespace slim {

// Embedded documents nested deeper than this are skipped instead of opened.
constexpr int max_embedding_depth = 32;

struct clean_result {
    int removed = 0;  // XMP elements removed, here and in every embedded document stored back
    int changed = 0;  // embedded objects stored back
    // Ancestor identifiers and history events the removed elements held, counted like removed.
    int ancestors = 0;
    int history_entries = 0;

    bool nothing_removed() const { return removed == 0 && changed == 0; }
};

// seen: identifiers of the embedded objects already visited for this top-level document.
// block > 0: every rewritten XMP packet, at every depth, keeps its length modulo block (see
// clean_xmp), so the data after the edits keeps its offset modulo block.
clean_result clean_document(psd::document& document, bool deep, std::set<std::string>& seen, int depth,
                            const report_fn& report, std::size_t block = 0);

}  // namespace slim
