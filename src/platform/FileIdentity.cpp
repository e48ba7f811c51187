/*
 * Compares two snapshots taken earlier, without touching the disk.
 */
#include "Platform.h"

namespace Platform {

bool sameFileState(const FileIdentity &a, const FileIdentity &b)
{
    if (!a.exists || !b.exists)
        return false;
    // Zero means unknown: 0 against 5 does not count as differing, 4 against 5 does.
    const auto differs = [](auto x, auto y) { return x != 0 && y != 0 && x != y; };
    return a.size == b.size && a.modifiedNs == b.modifiedNs && !differs(a.changedNs, b.changedNs)
        && !differs(a.volume, b.volume) && !differs(a.fileIndex, b.fileIndex);
}

} // namespace Platform
