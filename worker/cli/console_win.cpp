/*
 * Implements the console functions with the Windows API, converting between the program's UTF-8
 * strings and the system's UTF-16 through the psd::windows helpers. Output takes one of two ways:
 * characters to a real console, raw bytes to a file or pipe. Ctrl+C is counted by a handler that
 * catch_interrupts registers, and interrupt_requested reads that count. Exceptions from the path
 * and text conversions are caught here and become a result such as missing, false or a skipped
 * entry.
 */
#include "cli/console.h"

#include "psd/windows_api.h"
#include "psd/windows_paths.h"

#include <atomic>

namespace cli::console {

namespace {

// Atomic because the system calls the console handler on a thread of its own.
std::atomic<int> interrupts{0};

// FALSE passes an event on to the next handler, so closing the window or logging off keeps its
// default effect. fetch_add returns the count before the press: 0 for the first, which is
// therefore the one handled here.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The first press asks the run to stop; the second goes to the system's handler, which ends
    // the program.
    return interrupts.fetch_add(1) == 0 ? TRUE : FALSE;
}

HANDLE handle_of(stream s) { return GetStdHandle(s == stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

// GetConsoleMode succeeds only on a console handle, so its success is the test and the mode itself
// is not used. The handle can be null when the process has no such standard stream.
bool console_handle(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

bool is_terminal(stream s) { return console_handle(handle_of(s)); }

int terminal_width(stream s) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The window's edges are inclusive, hence the + 1: columns 0 to 119 are 120 wide.
    if (GetConsoleScreenBufferInfo(handle_of(s), &info)) return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

void write(stream s, const std::string& utf8) {
    const HANDLE handle = handle_of(s);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
    if (console_handle(handle)) {
        std::wstring wide;
        try {
            wide = psd::windows::widen(utf8);
        } catch (...) {
            wide = L"?";
        }
        const wchar_t* data = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD put = 0;
            // Long text goes out in pieces: 20000 units are written as 8192, 8192 and 3616. The
            // loop advances by put, the number really written, and a put of 0 ends it, as it would
            // otherwise never finish.
            const DWORD chunk = DWORD(left > 8192 ? 8192 : left);
            if (!WriteConsoleW(handle, data, chunk, &put, nullptr) || put == 0) return;
            data += put;
            left -= put;
        }
        return;
    }
    const char* data = utf8.data();
    std::size_t left = utf8.size();
    while (left > 0) {
        DWORD put = 0;
        // WriteFile takes a 32-bit count. Without the cap, a 64-bit size would be cut by the cast,
        // and exactly 4 GiB would become 0.
        if (!WriteFile(handle, data, DWORD(left > (1u << 30) ? (1u << 30) : left), &put, nullptr) || put == 0) return;
        data += put;
        left -= put;
    }
}

std::size_t read_input(char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD wanted = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    // Reading a pipe fails once its writer has closed it, so a failure here is the ordinary end of
    // input.
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, wanted, &got, nullptr)) return 0;  // ended
    return got;
}

void catch_interrupts() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool interrupt_requested() { return interrupts.load() > 0; }

language system_language() {
    const LANGID id = GetUserDefaultUILanguage();
    switch (PRIMARYLANGID(id)) {
        case LANG_CHINESE:
            // Simplified and Traditional Chinese share one primary language, and only the
            // sublanguage separates them.
            switch (SUBLANGID(id)) {
                case SUBLANG_CHINESE_TRADITIONAL:
                case SUBLANG_CHINESE_HONGKONG:
                case SUBLANG_CHINESE_MACAU:
                    return language::zh_tw;
                default:
                    return language::zh_cn;
            }
        case LANG_JAPANESE:
            return language::ja;
        case LANG_KOREAN:
            return language::ko;
        default:
            return language::en;
    }
}

// Opens the path to learn its kind, asking only for attributes and sharing everything, so that a
// file in use elsewhere can still be looked at. FILE_FLAG_BACKUP_SEMANTICS is what lets
// CreateFileW open a folder. Any failure to open, denied access included, counts as missing.
kind kind_of(const std::string& path) {
    std::wstring system;
    try {
        system = psd::windows::system_path(path);
    } catch (...) {
        return kind::missing;
    }
    // Through links and junctions: the handle is the final file's.
    HANDLE handle =
        CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kind::missing;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!known) return kind::other;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kind::folder : kind::file;
}

bool list_folder(const std::string& path, std::vector<entry>& entries, std::string& error) {
    std::wstring pattern;
    try {
        pattern = psd::windows::system_path(path) + L"\\*";
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return true;  // an empty drive root
        error = psd::windows::error_message(code);
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        // In a do-while loop, continue jumps to the FindNextFileW condition, so a skipped entry
        // still moves the search on.
        if (name == L"." || name == L"..") continue;
        entry e;
        try {
            e.name = psd::windows::narrow(name);
        } catch (...) {
            continue;  // a name that is not valid UTF-16 cannot be given to the slimming code
        }
        // The attributes come with the listing, so no entry needs a lookup of its own.
        const DWORD attributes = found.dwFileAttributes;
        e.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        e.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.file = !e.link && !e.folder;
        e.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        entries.push_back(e);
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may overwrite the last error. ERROR_NO_MORE_FILES is the normal
    // end; with any other code the entries gathered so far stay in the list, but the result is
    // false.
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        error = psd::windows::error_message(code);
        return false;
    }
    return true;
}

// Works on a copy, for display: "a/b.psd" is shown as "a\b.psd". path_key in the parallel run
// turns the separators back before it compares paths.
std::string native_separators(const std::string& path) {
    std::string shown = path;
    for (char& c : shown)
        if (c == '/') c = '\\';
    return shown;
}

}  // namespace cli::console
