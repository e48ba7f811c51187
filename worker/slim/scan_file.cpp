/*
 * Asks the factory for a container opened for scanning, has it clean in memory and measure, then
 * flattens its nested findings into scan_result.
 */
#include "slim/scan_file.h"

#include "factory/open_container.h"

namespace slim {

scan_result scan_file(const std::string& path, bool deep) {
    const container::findings found = factory::open_container(path, container::purpose::scan)->scan(deep);
    scan_result result;
    result.size = found.size;
    result.bytes_removable = found.bytes_removable;
    result.removed = found.cleaned.removed;
    // An embedded document counts here only if the cleaning changed it.
    result.embedded = found.cleaned.changed;
    result.ancestors = found.cleaned.ancestors;
    result.history_entries = found.cleaned.history_entries;
    return result;
}

}  // namespace slim
