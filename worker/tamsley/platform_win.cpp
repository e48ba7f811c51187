#include "tamsley/platform.h"

#include "psd/windows_paths.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include "psd/windows_api.h"
#include <shellapi.h>

namespace tamsley::platform {

void prepare_process() {
    // Bytes as they are: no line-end translation, no code-page conversion of the UTF-8 lines.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // No system dialog box for a missing disk or a crash: the worker has nobody to answer it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return out;
    for (int i = 1; i < count; ++i) {
        try {
            out.push_back(psd::windows::narrow(wide[i]));
        } catch (...) {
            out.emplace_back();  // not valid UTF-16: an argument that matches nothing
        }
    }
    LocalFree(wide);
    return out;
}

bool write_standard_output(const char* data, std::size_t size) {
    // The system handle directly: each line is out in one write, without the C runtime's buffer.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(out, data, DWORD(size > (1u << 30) ? (1u << 30) : size), &put, nullptr) || put == 0)
            return false;
        data += put;
        size -= put;
    }
    return true;
}

std::optional<std::uint64_t> file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    try {
        if (!GetFileAttributesExW(psd::windows::system_path(path).c_str(), GetFileExInfoStandard, &data))
            return std::nullopt;
    } catch (...) {
        return std::nullopt;  // not a path the system can be given
    }
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void write_standard_error(const std::string& text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(err, text.data(), DWORD(text.size()), &put, nullptr);
}

}  // namespace tamsley::platform
