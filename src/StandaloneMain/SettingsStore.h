#pragma once

#include <QString>

// Makes every default-constructed QSettings read and write one per-user INI file:
// <generic configuration folder>/<organisation>/<application>.ini. The organisation and
// application names must be set before, and no settings object may be open yet. Returns the
// path of the INI file.
QString configureSettingsStore();

// Qt writes the group "general" of an INI file (any letter case) as the section "[%General]"
// but reads that section back as the group "General". Where keys are case-sensitive (all
// platforms but Windows) a key such as "general/language" would therefore not survive the
// process that wrote it. This renames such a section header in `iniFile` to "[%general]",
// which Qt reads back as "general". Nothing else in the file changes. Returns false only when
// a needed rewrite failed; a missing file needs none.
bool repairGeneralSettingsSection(const QString &iniFile);
