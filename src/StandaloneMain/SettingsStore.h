#pragma once

// Makes every default-constructed QSettings read and write one per-user INI file:
// <generic configuration folder>/<organisation>/<application>.ini. The organisation and
// application names must be set before. Returns the configuration folder that was set up.
#include <QString>

QString configureSettingsStore();
