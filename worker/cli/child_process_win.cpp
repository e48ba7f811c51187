/*
 * Runs a child process over two anonymous pipes, one for its input and one for its output, using
 * the Windows API. start creates the pipes, launches the child with just its own ends inherited,
 * and keeps our ends and the process handle for the other methods. The caller then writes, closes
 * the input and reads until 0. Output should be drained before wait, since a child blocked on a
 * full pipe never ends.
 */
#include "cli/child_process.h"

#include "psd/windows_api.h"
#include "psd/windows_paths.h"

#include <vector>

namespace cli {

namespace {

// One argument quoted for the command line that CommandLineToArgvW and the C runtime read back.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument still needs quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    // Backslashes are held back until the next character shows whether they precede a quote: one
    // backslash and a quote become three backslashes and the quote.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote is escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

}  // namespace

struct child_process::handles {
    HANDLE process = nullptr;
    HANDLE out = nullptr;
    HANDLE in = nullptr;
    bool waited = false;
};

child_process::child_process() : h_(std::make_unique<handles>()) {}

child_process::~child_process() {
    if (h_->out) CloseHandle(h_->out);
    close_input();
    if (h_->process) CloseHandle(h_->process);
}

bool child_process::start(const std::string& program, const std::vector<std::string>& arguments,
                          std::string& error) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        error = psd::windows::error_message(GetLastError());
        return false;
    }
    // The pipe was created with both ends inheritable; ours is taken out of inheritance.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    if (!CreatePipe(&input_read, &input_write, &inheritable, 0)) {
        error = psd::windows::error_message(GetLastError());
        CloseHandle(read_end);
        CloseHandle(write_end);
        return false;
    }
    // A child holding a copy of this writing end would keep its own input open, and close_input
    // would no longer bring the end of input.
    SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr);

    std::wstring command_line = quoted(psd::windows::widen(program));
    for (const std::string& a : arguments) command_line += L" " + quoted(psd::windows::widen(a));

    // Only this child's own handles are inherited, though other threads start children with
    // inheritable pipes of their own at the same time.
    HANDLE inherited[] = {write_end, input_read, null_device};
    SIZE_T attribute_size = 0;
    // This first call has no buffer and just reports the size needed.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<char> attribute_buffer(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
    // The null device comes last in the array so that the list can be cut to two handles when it
    // failed to open. The array must outlive the attribute list, which keeps a pointer to it.
    bool ok = InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) &&
              UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                        null_device == INVALID_HANDLE_VALUE ? 2 * sizeof(HANDLE) : sizeof inherited,
                                        nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = write_end;
    startup.StartupInfo.hStdInput = input_read;
    startup.StartupInfo.hStdError = null_device == INVALID_HANDLE_VALUE ? nullptr : null_device;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    DWORD failure = 0;
    std::wstring application;
    // An exception must not leave this function here, because the handles above are closed by hand
    // further down.
    try {
        application = psd::windows::system_path(program);
    } catch (...) {
        ok = false;
    }
    if (ok) {
        // CreateProcessW may write into the command line, hence the mutable buffer. Inheritance
        // must be on for the handle list to work.
        ok = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                            EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                            &startup.StartupInfo, &info);
    }
    // Taken before the clean-up calls, which may replace the last error.
    if (!ok) failure = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    // Our copies of the child's ends must go: while we held the writing end, read would never see
    // the end of the output.
    CloseHandle(write_end);
    CloseHandle(input_read);
    if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
    if (!ok) {
        CloseHandle(read_end);
        CloseHandle(input_write);
        error = psd::windows::error_message(failure);
        return false;
    }
    CloseHandle(info.hThread);
    h_->process = info.hProcess;
    h_->out = read_end;
    h_->in = input_write;
    return true;
}

std::size_t child_process::read(char* buffer, std::size_t size) {
    if (!h_->out) return 0;
    DWORD got = 0;
    // ReadFile takes a 32-bit count; without the cap, a size of 0x100000000 would be cast to 0.
    const DWORD wanted = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!ReadFile(h_->out, buffer, wanted, &got, nullptr)) return 0;  // ERROR_BROKEN_PIPE: ended
    return got;
}

bool child_process::write(const std::string& data) {
    if (!h_->in) return false;
    const char* at = data.data();
    std::size_t left = data.size();
    // Repeats until everything is written, in pieces of at most 0x10000000 bytes. Empty data
    // succeeds without touching the pipe.
    while (left > 0) {
        DWORD written = 0;
        const DWORD wanted = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        if (!WriteFile(h_->in, at, wanted, &written, nullptr)) return false;  // the child has ended
        at += written;
        left -= written;
    }
    return true;
}

void child_process::close_input() {
    if (h_->in) CloseHandle(h_->in);
    // Makes a second call harmless, such as the destructor's, and makes later writes return false.
    h_->in = nullptr;
}

child_process::ending child_process::wait() {
    ending e;
    // Without a started child the result is the default: not exited, code 0.
    if (!h_->process) return e;
    WaitForSingleObject(h_->process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(h_->process, &code);
    h_->waited = true;
    e.exited = true;
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    e.code = static_cast<int>(code);
    return e;
}

void child_process::request_stop() {}

std::string own_program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::string();
        // A path that does not fit is cut and fills the whole buffer, so just a smaller count
        // proves it complete. With 300 characters, the first call returns 260, the buffer doubles
        // to 520 and the second call succeeds.
        if (n < path.size()) {
            path.resize(n);
            return psd::windows::narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace cli
