/*
 * Starts a tool's helper program as a detached process, either from a direct call to launchTool()
 * or from the command line through handleCommandLine(), which parses the key and then calls
 * launchTool(). Success means only that the process was started; its later result is not observed.
 */
#include "IntegratedTools.h"

#include "Localisation.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

namespace IntegratedTools {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The helper starts in its own folder, so a relative path would be resolved there and miss the
// user's file.
QStringList absolutePaths(const QStringList &paths)
{
    QStringList result;
    result.reserve(paths.size());
    for (const QString &path : paths)
        result << QFileInfo(path).absoluteFilePath();
    return result;
}

} // namespace

bool launchTool(Tool tool, const QStringList &paths, QString *error)
{
    const QString exe = helperExecutablePath(tool);
    // helperExecutablePath() returns an untested path for tools other than PsdSlim, hence the file
    // check as well as the empty one.
    if (exe.isEmpty() || !QFileInfo(exe).isFile()) {
        setError(error, toolText(QStringLiteral("工具文件不存在：%1")).arg(exe));
        return false;
    }
    const QString workingFolder = QFileInfo(exe).absolutePath();
    const QString startFailed =
        toolText(QStringLiteral("无法启动工具：%1")).arg(toolDisplayTitle(tool));

    if (paths.isEmpty()) {
        if (!QProcess::startDetached(exe, {}, workingFolder)) {
            setError(error, startFailed);
            return false;
        }
        return true;
    }

    if (!toolAcceptsPaths(tool, paths)) {
        setError(error, toolText(QStringLiteral("所选文件类型不适用于该工具。")));
        return false;
    }

    if (tool == PsdSlim) {
        // The slimming worker takes nothing but a job file (--job); handing it document
        // paths directly would start a process that refuses its command line at once while
        // this call reported success. Slimming runs through the tool page's batch runner.
        setError(error, startFailed);
        return false;
    }

    if (!QProcess::startDetached(exe, absolutePaths(paths), workingFolder)) {
        setError(error, startFailed);
        return false;
    }
    return true;
}

bool handleCommandLine(const QStringList &arguments, int *exitCode)
{
    const qsizetype option = arguments.indexOf(QStringLiteral("--integrated-tool"));
    if (option < 0)
        return false;
    // Set first so that a missing or unknown key reports 2; a launch later changes it to 0 or 3.
    // The value counts only when the function returns true.
    if (exitCode)
        *exitCode = 2;

    Tool tool = ImageResize;
    if (option + 1 >= arguments.size() || !toolFromKey(arguments.at(option + 1), &tool))
        return true;
    if (tool == PsdSlim || tool == LayerExport)
        return false;

    QString error;
    // For {"app", "--integrated-tool", "image-resize", "a.png"} the option is at 1 and the paths
    // begin at 3. Without paths, mid() gives an empty list and the tool opens with no files.
    if (launchTool(tool, arguments.mid(option + 2), &error)) {
        if (exitCode)
            *exitCode = 0;
    } else {
        qWarning().noquote() << "integrated tool launch failed" << toolKey(tool) << error;
        if (exitCode)
            *exitCode = 3;
    }
    return true;
}

} // namespace IntegratedTools
