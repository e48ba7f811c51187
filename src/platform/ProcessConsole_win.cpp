#include "Platform.h"

#include <QProcess>

#include <windows.h>

namespace Platform {

void startWithoutConsole(QProcess *process)
{
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        // No console at all: its standard handles are the pipes QProcess hands over.
        arguments->flags &= ~DWORD(CREATE_NO_WINDOW | CREATE_NEW_CONSOLE);
        arguments->flags |= DETACHED_PROCESS;
    });
}

} // namespace Platform
