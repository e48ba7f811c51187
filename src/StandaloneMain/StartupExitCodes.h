#pragma once

// Process exit codes of Hollick besides 0 (success, or paths handed to the running window)
// and the event loop's own result.
namespace StartupExitCodes {
constexpr int NoTool = 64;
constexpr int SelfTestFailed = 65;
constexpr int InstanceFailure = 66;
} // namespace StartupExitCodes
