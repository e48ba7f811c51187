#pragma once

// Entry of Hollick, called by the platform entry (main on POSIX, WinMain on Windows). The
// result is the process exit code: 0, StartupExitCodes, or the event loop's result.
int qMain(int argc, char **argv);
