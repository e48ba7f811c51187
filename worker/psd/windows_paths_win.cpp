#include "windows_paths.h"

#include "document.h"

#include "windows_api.h"

#include <vector>

namespace psd::windows {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) throw io_error("the path is not valid UTF-8");
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), int(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) throw io_error("a name is not valid UTF-16");
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), int(utf16.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::wstring system_path(const std::string& utf8_path) {
    std::wstring path = widen(utf8_path);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    // Already in the "\\?\" form (or the device form "\\.\"): the system takes it as it is.
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    // "C:" alone names the current folder of drive C; the worker means the drive's root.
    if (path.size() == 2 && path[1] == L':') path += L'\\';
    // The "\\?\" form turns off the system's clean-up of "." and ".." and of relative paths,
    // so the full path is built first (GetFullPathNameW itself has no length limit).
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) throw io_error("cannot resolve the path '" + utf8_path + "': " + error_message(GetLastError()));
    std::vector<wchar_t> full(n + 1);
    n = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size())
        throw io_error("cannot resolve the path '" + utf8_path + "': " + error_message(GetLastError()));
    std::wstring absolute(full.data(), n);
    if (absolute.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

std::string error_message(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n > 0 && text) {
        try {
            message = narrow(std::wstring(text, n));
        } catch (...) {
        }
        LocalFree(text);
    }
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty()) message = "Windows error " + std::to_string(code);
    return message;
}

}  // namespace psd::windows
