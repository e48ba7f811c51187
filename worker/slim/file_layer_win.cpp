// The Windows file layer. Paths arrive as UTF-8 with "/" separators and go to the system as long
// UTF-16 paths (see psd/windows_paths.h).
//
// The swap through the backup uses two renames, as on POSIX, not ReplaceFileW:
// - the document is held open from the start with a share mode that lets nobody else write,
//   rename or delete it. ReplaceFileW opens the replaced file itself and fails against such a
//   hold, so the hold would have to be let go just before the swap. Here the document is moved
//   to its backup name through the hold's own handle, and stays held under that name.
// - every step is a call of this layer, so the steps, their failures and the recovery of an
//   interrupted run (content under the backup name only) are the same on both systems.
//   ReplaceFileW's partial failures (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 leaves the document
//   under the backup name only) would need their own handling.
// - MoveFileExW with MOVEFILE_WRITE_THROUGH returns when the rename is on disk; ReplaceFileW
//   promises nothing about that.
// Durability after a power cut, step by step: the new file is given the document's access rules,
// creation time and attributes while it is still open, and only then flushed: FlushFileBuffers
// writes its data and has NTFS commit its log up to the file's own changes, the security
// descriptor and attributes among them, so they are on disk together. The swap's renames are
// each written through (MOVEFILE_WRITE_THROUGH), in order; NTFS's log is one sequence, so when
// the second returns, the first is on disk too, and neither can be on disk before the flushed
// file they name. The backup is deleted only after both. A cut anywhere leaves the original, or
// the new file with everything it was given, or the original under the backup name only, which
// the next run renames back.
// What ReplaceFileW would carry over is copied explicitly by copy_permissions: attributes,
// creation time and the file's own access-control entries. Alternate data streams are not.
#include "slim/file_layer.h"

#include "psd/file_io.h"
#include "psd/windows_paths.h"
#include "base/failure.h"
#include "base/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include "psd/windows_api.h"
#include <aclapi.h>

namespace slim {

namespace {

using psd::windows::system_path;

[[noreturn]] void fail(const std::string& what, const std::string& path, DWORD error) {
    const std::string message = what + " '" + path + "': " + psd::windows::error_message(error);
    // A name that is taken compares equal to std::errc::file_exists, whichever library maps codes.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) throw psd::io_error::from_errno(message, EEXIST);
    throw psd::io_error(message, std::error_code(int(error), std::system_category()));
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// A document held by hold_document: its handle and the name it has now (the worker moves it to
// its backup name and back through the handle). One batch of documents may be replaced on a
// thread of its own while the next batch's documents are taken: the list, and every hold's
// name and handle, are used under holds_lock() only.
class windows_hold;
std::vector<windows_hold*>& holds() {
    static std::vector<windows_hold*> list;
    return list;
}
std::mutex& holds_lock() {
    static std::mutex lock;
    return lock;
}

class windows_hold : public document_hold {
public:
    windows_hold(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {
        std::lock_guard<std::mutex> hold(holds_lock());
        holds().push_back(this);
    }
    ~windows_hold() override {
        std::lock_guard<std::mutex> hold(holds_lock());
        holds().erase(std::remove(holds().begin(), holds().end(), this), holds().end());
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    windows_hold(const windows_hold&) = delete;
    windows_hold& operator=(const windows_hold&) = delete;

    // With holds_lock() held.
    static windows_hold* at(const std::wstring& path) {
        for (windows_hold* hold : holds())
            if (hold->handle_ != INVALID_HANDLE_VALUE && same_path(hold->path_, path)) return hold;
        return nullptr;
    }

    // Renames the held file, replacing an existing target. SetFileInformationByHandle takes the
    // target in the system's internal form ("\??\C:\..."), terminated for good measure.
    bool rename_to(const std::wstring& to) {
        std::wstring target = to;
        if (target.rfind(L"\\\\?\\", 0) == 0) target.replace(0, 4, L"\\??\\");
        const std::size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
        std::vector<unsigned char> buffer(bytes, 0);
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
        std::memcpy(info->FileName, target.data(), info->FileNameLength);
        if (!SetFileInformationByHandle(handle_, FileRenameInfo, info, DWORD(bytes))) return false;
        path_ = to;
        return true;
    }

    // Deletes the held file (gone when the hold's handle closes, which happens here).
    bool remove() {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof disposition)) return false;
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return true;
    }

private:
    HANDLE handle_;
    std::wstring path_;
};

class system_output_file : public output_file {
public:
    system_output_file(int fd, std::string path) : fd_(fd), path_(std::move(path)), sink_(fd) {}
    ~system_output_file() override {
        if (fd_ >= 0) _close(fd_);
    }
    void write(const std::uint8_t* data, std::size_t size) override { sink_.write(data, size); }
    bool copy_range(int in_fd, std::uint64_t offset, std::uint64_t size) override {
        return sink_.copy_range(in_fd, offset, size);
    }
    void keep_times_of(const std::string& document) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(system_path(document).c_str(), GetFileExInfoStandard, &data))
            fail("cannot read the modification time of", document, GetLastError());
        // Set through the handle that wrote the file: the system then stops giving it the time of
        // its writes, also when the handle closes. The last access time is the new file's own.
        if (!SetFileTime(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)), &data.ftCreationTime, nullptr,
                         &data.ftLastWriteTime))
            fail("cannot set the modification time of", path_, GetLastError());
    }
    void commit() override {
        if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_))))
            fail("cannot flush", path_, GetLastError());
        const int fd = fd_;
        fd_ = -1;
        if (_close(fd) != 0) fail("cannot close", path_, GetLastError());
    }

private:
    int fd_;
    std::string path_;
    psd::fd_sink sink_;
};

bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::uint64_t file_layer::size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data))
        fail("cannot read the size of", path, GetLastError());
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw psd::io_error("cannot read the size of '" + path + "': it is a folder");
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool file_layer::exists(const std::string& path) {
    return GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void file_layer::create_new(const std::string& path) {
    HANDLE h =
        CreateFileW(system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot create", path, GetLastError());
    CloseHandle(h);
}

std::unique_ptr<output_file> file_layer::open_output(const std::string& path) {
    // Nobody else writes the new file while it is written; readers may look.
    HANDLE h = CreateFileW(system_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot open for writing", path, GetLastError());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        throw psd::io_error("cannot open for writing '" + path + "': no descriptor left");
    }
    return std::make_unique<system_output_file>(fd, path);
}

void file_layer::rename(const std::string& from, const std::string& to) {
    const std::wstring source = system_path(from);
    const std::wstring target = system_path(to);
    {
        std::lock_guard<std::mutex> held(holds_lock());
        if (windows_hold* hold = windows_hold::at(source)) {
            if (!hold->rename_to(target)) fail("cannot rename", from, GetLastError());
            return;
        }
    }
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("cannot rename", from, GetLastError());
}

void file_layer::remove(const std::string& path) {
    const std::wstring target = system_path(path);
    {
        std::lock_guard<std::mutex> held(holds_lock());
        if (windows_hold* hold = windows_hold::at(target)) {
            if (!hold->remove()) fail("cannot delete", path, GetLastError());
            return;
        }
    }
    if (!DeleteFileW(target.c_str())) {
        const DWORD error = GetLastError();
        if (!missing(error)) fail("cannot delete", path, error);
    }
}

void file_layer::copy_permissions(const std::string& from, const std::string& to) {
    const std::wstring source = system_path(from);
    const std::wstring target = system_path(to);

    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &data))
        fail("cannot read the attributes of", from, GetLastError());

    // The file's own access-control entries; inherited ones come from the folder anyway. A
    // protected list (inheritance switched off) stays protected.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD rc = GetNamedSecurityInfoW(source.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                     nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) fail("cannot read the access rules of", from, rc);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    rc = SetNamedSecurityInfoW(const_cast<wchar_t*>(target.c_str()), SE_FILE_OBJECT, which, nullptr, nullptr, dacl,
                               nullptr);
    LocalFree(descriptor);
    if (rc != ERROR_SUCCESS) fail("cannot set the access rules of", to, rc);

    // The new file is still open for writing here (it is flushed after it has all of this), so
    // this handle shares writing with that one.
    HANDLE h = CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot set the creation time of", to, GetLastError());
    const BOOL timed = SetFileTime(h, &data.ftCreationTime, nullptr, nullptr);
    const DWORD time_error = GetLastError();
    CloseHandle(h);
    if (!timed) fail("cannot set the creation time of", to, time_error);

    const DWORD kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY;
    const DWORD attributes = data.dwFileAttributes & kept;
    if (!SetFileAttributesW(target.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
        fail("cannot set the attributes of", to, GetLastError());
}

std::vector<std::string> file_layer::names_in(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW((system_path(folder) + L"\\*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        try {
            names.push_back(psd::windows::narrow(name));
        } catch (const psd::io_error&) {
            // A name that is not valid UTF-16 cannot be one of the worker's own names.
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

std::function<void()> file_layer::cache_release(const std::string&) { return {}; }

void file_layer::sync_folder(const std::string&) {
    // Nothing to do: the rename that puts the new document in place is written through
    // (MOVEFILE_WRITE_THROUGH), and NTFS journals folder entries in order, so the earlier rename
    // to the backup name is on disk with it. A folder cannot be flushed without write access.
}

void file_layer::flush_files(const std::vector<std::string>&) {
    // Nothing left to do: Windows has no flush of a whole volume that an ordinary user may ask
    // for, so every new file was flushed (FlushFileBuffers) when it was closed.
}

std::unique_ptr<document_hold> file_layer::hold_document(const std::string& path) {
    const std::wstring target = system_path(path);
    // Reading the attributes and deleting (renaming) are all the hold needs; sharing reading
    // only keeps every other writer, renamer and deleter out, and lets the worker's own reader in.
    HANDLE h = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            throw failure(failure_kind::in_use, text_of(message::reason_in_use));
        fail("cannot open", path, error);
    }
    auto hold = std::make_unique<windows_hold>(h, target);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) fail("cannot read the attributes of", path, GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw psd::io_error("cannot open '" + path + "': it is a folder");
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        throw failure(failure_kind::read_only, text_of(message::reason_read_only_attribute));
    return hold;
}

namespace {

// The lock of a document: a byte range far past any real end of file, locked exclusively through
// a handle of our own. Other workers' lock attempts fail on it, while nobody's reading or writing
// of the document's real bytes is affected (a lock of the content would block even our own
// reader). The handle shares everything, so the worker's hold, writes, renames and deletes still
// work; the lock follows the file through renames and goes when the handle is closed.
class windows_lock : public file_lock {
public:
    explicit windows_lock(HANDLE handle) : handle_(handle) {}
    ~windows_lock() override { CloseHandle(handle_); }
    windows_lock(const windows_lock&) = delete;
    windows_lock& operator=(const windows_lock&) = delete;

private:
    HANDLE handle_;
};

constexpr DWORD lock_offset_low = 0xFFFFFFF0u;
constexpr DWORD lock_offset_high = 0x7FFFFFFFu;

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

HANDLE open_for_lock(const std::string& path) {
    HANDLE h =
        CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Another program has it open and shares nothing (Photoshop does so with its documents).
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            throw failure(failure_kind::in_use, text_of(message::reason_in_use));
        fail("cannot open", path, error);
    }
    return h;
}

}  // namespace

std::unique_ptr<file_lock> file_layer::lock(const std::string& path) {
    for (int attempt = 0;; ++attempt) {
        HANDLE h = open_for_lock(path);
        auto lock = std::make_unique<windows_lock>(h);
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h, &info)) fail("cannot read the attributes of", path, GetLastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            throw psd::io_error("cannot open '" + path + "': it is a folder");
        OVERLAPPED at = {};
        at.Offset = lock_offset_low;
        at.OffsetHigh = lock_offset_high;
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return nullptr;
            fail("cannot lock", path, error);
        }
        // The name may have been given to another file between opening and locking.
        HANDLE again = open_for_lock(path);
        const bool same = same_file(h, again);
        CloseHandle(again);
        if (same) return lock;
        if (attempt >= 10) fail("cannot lock", path, ERROR_SHARING_VIOLATION);
    }
}

replace_obstacle file_layer::obstacle_to_replacing(const std::string& path) {
    HANDLE h = CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot read the attributes of", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (!ok) fail("cannot read the attributes of", path, error);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return replace_obstacle::read_only;
    if (info.nNumberOfLinks > 1) return replace_obstacle::hard_links;
    // A new file is owned by whoever makes it; the document's access-control entries, which
    // decide who may use it, are carried over by copy_permissions.
    return replace_obstacle::none;
}

void file_layer::copy_owner_and_attributes(const std::string&, const std::string&) {
    // Attributes, creation time and access-control entries are copied by copy_permissions;
    // alternate data streams are not carried over.
}

std::size_t file_layer::max_name_length(const std::string&) {
    // NTFS, ReFS and FAT allow 255 UTF-16 units; names are measured here in UTF-8 bytes, which
    // are never fewer, so 255 is always safe (it shortens some CJK names sooner than needed).
    return 255;
}

// Windows paths keep their full form: the hold changes nothing.
std::unique_ptr<folder_hold> file_layer::hold_folder(const std::string&) { return std::make_unique<folder_hold>(); }

std::string file_layer::path_to_read(const std::string& path) { return path; }

// The document's hold shares neither writing nor deleting with other programs.
bool file_layer::still_as_claimed(const std::string&) { return true; }

int file_layer::open_for_reading(const std::string& path) { return psd::file_io::open_read_only(path); }

file_layer& file_layer::system() {
    static file_layer layer;
    return layer;
}

}  // namespace slim
