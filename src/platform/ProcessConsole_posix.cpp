#include "Platform.h"

namespace Platform {

void startWithoutConsole(QProcess *)
{
    // A POSIX program has no console of its own to create or leave behind.
}

} // namespace Platform
