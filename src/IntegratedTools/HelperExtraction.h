#pragma once

#include <QString>
#include <QVector>

namespace IntegratedTools::detail {

struct HelperCandidate
{
    QString folder; // empty: the platform knows no such folder; skipped
    bool sharedTemporaryFolder = false; // inside the shared temporary folder: private form
};

// The slimming worker's candidates in order (see helperCandidateFolders()).
QVector<HelperCandidate> helperCandidates();

// Returns `fileName` in the first candidate folder that already holds a non-empty copy, or
// into which the resource at `resourcePath` could be written completely. Empty when every
// candidate fails.
QString provideHelper(const QVector<HelperCandidate> &candidates, const QString &resourcePath,
                      const QString &fileName);

} // namespace IntegratedTools::detail
