/*
 * Answers questions about a tool from one constant table with a row per tool. The text getters
 * pass a column to field(), which finds the row through entry() and yields an empty string for a
 * value that has no row. toolFromKey() searches the same table in the other direction, and
 * standaloneTool() uses it to turn the key set at build time into a tool.
 */
#include "IntegratedTools.h"

#include "Localisation.h"

namespace IntegratedTools {

namespace {

struct ToolEntry
{
    Tool tool;
    const char *key;
    const char *title;
    const char *executable;
    const char *displayExecutable;
    const char *iconResource;
    const char *iconFile;
};

constexpr ToolEntry Catalogue[] = {
    {ImageResize, "image-resize", "Corvane", "Dunmere.exe", "Corvane.exe",
     ":/branding/assets/image-resize-tool-icon.png", "image-resize-tool.ico"},
    {PsdSlim, "zuv-evir", "Pellwick", "Hollick.exe", "Pellwick.exe",
     ":/branding/assets/zuv-evir-tool-icon.png", "zuv-evir-tool.ico"},
    {LayerExport, "layer-export", "Marrowby", "Brenlow.exe", "Marrowby.exe",
     ":/branding/assets/layer-export-tool-icon.png", "layer-export-tool.ico"},
};

// Compares the stored tool value and does not index the table, so an integer outside 0..2 ends in
// nullptr, not in a read past the array.
const ToolEntry *entry(Tool tool)
{
    for (const ToolEntry &candidate : Catalogue) {
        if (candidate.tool == tool)
            return &candidate;
    }
    return nullptr;
}

// The pointer to member selects the column: field(PsdSlim, &ToolEntry::iconFile) gives
// "zuv-evir-tool.ico".
QString field(Tool tool, const char *ToolEntry::*member)
{
    const ToolEntry *found = entry(tool);
    return found ? QString::fromUtf8(found->*member) : QString();
}

} // namespace

bool standaloneTool(Tool *tool)
{
    // The build chooses the tool through the FOLIVRA_TOOL cache variable.
#ifdef FOLIVRA_TOOL_KEY
    return toolFromKey(QStringLiteral(FOLIVRA_TOOL_KEY), tool);
#else
    Q_UNUSED(tool);
    return false;
#endif
}

QString toolKey(Tool tool)
{
    return field(tool, &ToolEntry::key);
}

bool toolFromKey(const QString &key, Tool *tool)
{
    for (const ToolEntry &candidate : Catalogue) {
        if (key.compare(QLatin1String(candidate.key), Qt::CaseInsensitive) == 0) {
            if (tool)
                *tool = candidate.tool;
            return true;
        }
    }
    return false;
}

QString toolDisplayTitle(Tool tool)
{
    // An unknown tool stops here, so toolText() is not asked to translate an empty title.
    const QString title = field(tool, &ToolEntry::title);
    return title.isEmpty() ? QString() : toolText(title);
}

QString toolExecutableName(Tool tool)
{
    return field(tool, &ToolEntry::executable);
}

QString toolDisplayExecutableName(Tool tool)
{
    return field(tool, &ToolEntry::displayExecutable);
}

QString toolIconResource(Tool tool)
{
    return field(tool, &ToolEntry::iconResource);
}

QString toolIconFileName(Tool tool)
{
    return field(tool, &ToolEntry::iconFile);
}

} // namespace IntegratedTools
