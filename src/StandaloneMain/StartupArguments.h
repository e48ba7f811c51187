#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

// The option that replaces a normal start with the installation self-test.
inline constexpr QLatin1String selfTestOption("--standalone-self-test");

// True when one of the arguments (the program path included) is exactly the self-test option.
bool hasSelfTestOption(const QStringList &arguments);

// The paths of a start, in argument order: the first argument (the program path) is skipped,
// a leading "/input:" in any letter case is removed, and every remaining name that exists as a
// file or folder is kept as an absolute path. Names that do not exist are dropped; duplicates
// and folders stay.
QStringList collectReceivedPaths(const QStringList &arguments);
