/*
 * Decides which files a tool takes. The suffix list serves as the test in toolAcceptsPaths(),
 * while the file dialog filter spells the same suffixes out again in its text, so a new suffix has
 * to be added in both places.
 */
#include "IntegratedTools.h"

#include "Localisation.h"

#include <QFileInfo>

namespace IntegratedTools {

QStringList toolFileExtensions(Tool tool)
{
    if (tool == ImageResize) {
        return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                QStringLiteral("bmp"), QStringLiteral("gif"),  QStringLiteral("tif"),
                QStringLiteral("tiff")};
    }
    return {QStringLiteral("psd"), QStringLiteral("psb")};
}

QString toolFileDialogFilter(Tool tool)
{
    if (tool == ImageResize)
        return toolText(QStringLiteral("支持的图片 (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff)"));
    return toolText(QStringLiteral("Photoshop 文件 (*.psd *.psb)"));
}

bool toolAcceptsPaths(Tool tool, const QStringList &paths)
{
    if (paths.isEmpty())
        return false;
    const QStringList accepted = toolFileExtensions(tool);
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            return false;
        // The text after the last dot of the file name; a name without a dot has none.
        const QString name = info.fileName();
        // For "scan.v2.PSD" the last dot is at 7, so the text from 8 on, lowered to "psd", is
        // looked up. The list must therefore stay in lower case.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            return false;
        if (!accepted.contains(name.mid(dot + 1).toLower()))
            return false;
    }
    return true;
}

} // namespace IntegratedTools
