// Windows only: the worker keeps paths and messages in UTF-8 with "/" separators; the system
// takes UTF-16. These helpers translate at that border.
#pragma once

#ifdef _WIN32

#include <string>

namespace psd::windows {

// UTF-8 to UTF-16 and back; throws io_error on text that is not valid UTF-8 (resp. UTF-16).
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// The path the system is given for a worker path: backslashes, made absolute, and in the
// "\\?\" form ("\\?\UNC\" for a share) so that paths of any length up to the system's limit of
// 32767 characters work, not just those under 260.
std::wstring system_path(const std::string& utf8_path);

// The system's text for a Windows error code, in UTF-8, without the trailing line break.
std::string error_message(unsigned long code);

}  // namespace psd::windows

#endif
