#pragma once

// The tool catalogue: the one place that knows the three tools built from this source tree,
// which of them the present executable is, and where each tool's helper program lives.

#include <QString>
#include <QStringList>

namespace IntegratedTools {

// Stored and passed as a plain integer; values outside 0..2 are possible and handled.
enum Tool : int {
    ImageResize = 0,
    PsdSlim = 1,
    LayerExport = 2,
};

// --- Catalogue ---------------------------------------------------------------------------

// The tool this executable is built for. False when the build defines no tool; otherwise
// true, and the tool is stored through `tool` when it is not null.
bool standaloneTool(Tool *tool);

// "image-resize", "zuv-evir", "layer-export"; empty for any other value.
QString toolKey(Tool tool);

// Tool whose key equals `key` ignoring letter case (no trimming). `*tool` is left unchanged
// when nothing matches.
bool toolFromKey(const QString &key, Tool *tool);

// Display title in the current interface language; empty for any other value.
QString toolDisplayTitle(Tool tool);

QString toolExecutableName(Tool tool);
QString toolDisplayExecutableName(Tool tool);
QString toolIconResource(Tool tool);
QString toolIconFileName(Tool tool);

// ImageResize: image suffixes; every other value: "psd", "psb".
QStringList toolFileExtensions(Tool tool);
QString toolFileDialogFilter(Tool tool);

// True when `paths` is non-empty and each names an existing regular file with an accepted
// suffix.
bool toolAcceptsPaths(Tool tool, const QStringList &paths);

// --- Helper programs ---------------------------------------------------------------------

// Resource folder and file name of the embedded slimming worker.
QString embeddedHelperResourcePath(); // ":/standalone-helper/Tamsley.exe"
QString helperFileName(); // "Tamsley.exe"

// "components/<application version>".
QString versionedComponentsFolder();

// The three folders in which the slimming worker is looked for or extracted, in order:
// application-local data, the executable's folder, the temporary folder's "Folivra/".
QStringList helperCandidateFolders();

// Path of the tool's helper program. For PsdSlim the extracted worker (written from the
// embedded resource when missing or empty); empty when it can be neither found nor written.
// For the other tools "<executable folder>/tools/integrated/<program file>", untested.
QString helperExecutablePath(Tool tool);

// Starts the tool's helper program detached. On failure `*error` (when not null) receives
// the reason shown to the user.
bool launchTool(Tool tool, const QStringList &paths, QString *error);

// Handles "--integrated-tool <key> [paths…]". True when the command line was handled; the
// exit code is stored through `exitCode` when it is not null.
bool handleCommandLine(const QStringList &arguments, int *exitCode);

} // namespace IntegratedTools
