#include "HelperExtraction.h"

#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace IntegratedTools::detail {

namespace {

// An existing copy is trusted unchanged (never compared with the embedded one) as long as
// it is a non-empty file; in the shared temporary folder it must also be ours and closed to
// others.
bool usableExisting(const QString &target, bool sharedTemporaryFolder)
{
    const QFileInfo info(target);
    if (!info.isFile() || info.size() <= 0)
        return false;
    return !sharedTemporaryFolder || Platform::isTrustedPath(target);
}

bool writeHelper(const QString &target, const QByteArray &bytes)
{
    // The bytes go to a temporary file next to the target, which replaces the target only on
    // a complete commit: another process never sees a partial worker.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

QString provideHelper(const QVector<HelperCandidate> &candidates, const QString &resourcePath,
                      const QString &fileName)
{
    for (const HelperCandidate &candidate : candidates) {
        if (candidate.folder.isEmpty())
            continue;
        const QString target = QDir(candidate.folder).filePath(fileName);

        if (candidate.sharedTemporaryFolder) {
            // Creates what is missing owner-only and refuses a chain that is not ours.
            if (!Platform::ensurePrivateDirectory(candidate.folder))
                continue;
        }
        if (usableExisting(target, candidate.sharedTemporaryFolder))
            return target;

        QFile resource(resourcePath);
        if (!resource.open(QIODevice::ReadOnly))
            continue;
        if (!QDir().mkpath(candidate.folder))
            continue;
        const QByteArray bytes = resource.readAll();
        if (bytes.size() != resource.size())
            continue;
        if (candidate.sharedTemporaryFolder) {
            // A copy we do not trust (a link, a foreign or group-writable file) is removed
            // first: the save file would otherwise follow a link to its target.
            const QFileInfo existing(target);
            if ((existing.exists() || existing.isSymLink()) && !QFile::remove(target))
                continue;
        }
        if (!writeHelper(target, bytes))
            continue;
        return target;
    }
    return QString();
}

} // namespace IntegratedTools::detail
