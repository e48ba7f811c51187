#include "IntegratedTools.h"

#include "HelperExtraction.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>

namespace IntegratedTools {

QString embeddedHelperResourcePath()
{
    return QStringLiteral(":/standalone-helper/") + helperFileName();
}

QString helperFileName()
{
    return QStringLiteral("Tamsley.exe");
}

QString versionedComponentsFolder()
{
    // Read at every call: the version is set on the application object at start-up.
    return QStringLiteral("components/") + QCoreApplication::applicationVersion();
}

QStringList helperCandidateFolders()
{
    QStringList folders;
    for (const detail::HelperCandidate &candidate : detail::helperCandidates())
        folders << candidate.folder;
    return folders;
}

namespace detail {

QVector<HelperCandidate> helperCandidates()
{
    const QString components = versionedComponentsFolder();
    const QString data = Platform::applicationDataDirectory();
    return {
        // Without an application data location there is no first candidate (joining an
        // empty folder would give a path relative to the working folder).
        {data.isEmpty() ? QString() : QDir(data).filePath(components), false},
        {QDir(Platform::executableDirectory()).filePath(components), false},
        {QDir(Platform::temporaryDirectory()).filePath(QStringLiteral("Folivra/") + components),
         Platform::temporaryDirectoryIsShared()},
    };
}

} // namespace detail

QString helperExecutablePath(Tool tool)
{
    if (tool != PsdSlim) {
        return QDir(Platform::executableDirectory())
            .filePath(QStringLiteral("tools/integrated/") + toolExecutableName(tool));
    }
    return detail::provideHelper(detail::helperCandidates(), embeddedHelperResourcePath(),
                                 helperFileName());
}

} // namespace IntegratedTools
