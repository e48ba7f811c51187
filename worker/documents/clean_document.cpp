#include "documents/clean_document.h"

#include "base/failure.h"
#include "base/messages.h"
#include "documents/signature.h"
#include "xmp/xmp.h"

#include <exception>
#include <memory>

namespace slim {

namespace {

// Cleans the embedded document placed by one smart-object layer and stores it back when it
// changed. Throws on anything that makes the object unsafe to touch; the caller skips it then.
void clean_embedded(psd::document& document, const psd::layer& layer, std::set<std::string>& seen, int depth,
                    const report_fn& report, std::size_t block, clean_result& total) {
    const psd::linked_file* entry = document.find_linked(layer.smart_object_id);
    if (!entry) return;
    // An entry the reader could not follow may hold an embedded document; it is left as it is,
    // and said so. Entries known to name an external file are linked objects: skipped silently.
    if (!entry->readable && entry->type != "liFE" && entry->type != "liFA")
        throw failure(failure_kind::format, text_of(message::reason_linked_entry_unreadable, {entry->fault}));
    if (!entry->embedded() || !entry->is_photoshop || !entry->readable) return;
    const std::string id = entry->id;
    if (!seen.insert(id).second) return;

    log_line(report, text_of(message::embedded_scanned, {std::to_string(depth + 1), layer.name}));
    if (depth + 1 > max_embedding_depth)
        throw failure(failure_kind::depth, text_of(message::reason_too_deep, {std::to_string(max_embedding_depth)}));

    const std::uint64_t before_size = entry->data_size;
    std::unique_ptr<psd::document> child = document.open_linked(id);
    const document_signature child_signature = structure_signature(*child);

    const clean_result inner = clean_document(*child, true, seen, depth + 1, report, block);
    if (inner.nothing_removed()) return;

    // The rewritten child is checked and stored without building its bytes: saving the parent
    // streams it from the source, so a large embedded document costs no memory of its size.
    if (structure_signature(*child->open_saved()) != child_signature)
        throw failure(failure_kind::verify, text_of(message::reason_embedded_structure_changed, {layer.name}));

    const std::uint64_t after_size = child->saved_size();
    document.set_linked_document(id, *child);
    total.changed += 1 + inner.changed;
    total.removed += inner.removed;
    total.ancestors += inner.ancestors;
    total.history_entries += inner.history_entries;
    const std::uint64_t saved = before_size > after_size ? before_size - after_size : 0;
    log_line(report, text_of(message::embedded_cleaned, {layer.name, std::to_string(saved)}));
}

}  // namespace

clean_result clean_document(psd::document& document, bool deep, std::set<std::string>& seen, int depth,
                            const report_fn& report, std::size_t block) {
    clean_result total;
    xmp_entries entries;
    total.removed = clean_xmp(document, report, block, &entries);
    total.ancestors = entries.ancestors;
    total.history_entries = entries.history_entries;
    if (!deep) return total;

    for (const psd::layer* layer : iter_layers(document)) {
        if (layer->kind != psd::layer_kind::smart_object || layer->smart_object_id.empty()) continue;
        try {
            clean_embedded(document, *layer, seen, depth, report, block, total);
        } catch (...) {
            const failure f = describe_failure(std::current_exception());
            log_line(report, text_of(message::embedded_skipped, {layer->name, f.what()}));
        }
    }
    return total;
}

}  // namespace slim
