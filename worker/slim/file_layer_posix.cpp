#include "slim/file_layer.h"
#include "slim/all_at_once.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace slim {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw psd::io_error::from_errno(what + " '" + path + "': " + std::strerror(error), error);
}

class system_output_file : public output_file {
public:
    system_output_file(int fd, std::string path) : fd_(fd), path_(std::move(path)), sink_(fd) {}
    ~system_output_file() override {
        if (flush_.joinable()) flush_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    void write(const std::uint8_t* data, std::size_t size) override {
        sink_.write(data, size);
        size_ += size;
    }
    bool copy_range(int in_fd, std::uint64_t offset, std::uint64_t size) override {
        if (!sink_.copy_range(in_fd, offset, size)) return false;
        size_ += size;
        return true;
    }
    void share_extents(std::uint64_t block_size) override { sink_.share_extents(block_size); }
    void keep_times_of(const std::string& document) override {
        struct stat st {};
        if (::stat(document.c_str(), &st) != 0) fail("cannot read the modification time of", document, errno);
        // The access time is the new file's own; the modification time is the document's, with
        // its nanoseconds.
        struct timespec times[2] {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = st.st_mtim;
        if (::futimens(fd_, times) != 0) fail("cannot set the modification time of", path_, errno);
    }
    void commit() override {
        flush();
        finish_commit();
    }
    void start_commit() override {
        // A small file is flushed and read back in a moment.
        if (size_ < large_file_bytes) {
            flush();
            return;
        }
        try {
            flush_ = std::thread([this] { flush(); });
        } catch (const std::system_error&) {
            flush();
        }
    }
    void finish_commit() override {
        if (flush_.joinable()) flush_.join();
        if (flush_error_ != 0) fail("cannot flush", path_, flush_error_);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail("cannot close", path_, errno);
    }
    void close_unflushed() override {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail("cannot close", path_, errno);
    }

private:
    void flush() {
        // fsync, not fdatasync: the mode, owner, access list and extended attributes the file was
        // given before its flush must be as durable as its data and size.
        if (::fsync(fd_) != 0) flush_error_ = errno;
    }

    int fd_;
    std::string path_;
    psd::fd_sink sink_;
    std::uint64_t size_ = 0;
    std::thread flush_;
    int flush_error_ = 0;
};

// A flock() lock: closing the descriptor releases it.
class system_lock : public file_lock {
public:
    explicit system_lock(int fd) : fd_(fd) {}
    ~system_lock() override {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool in_own_groups(gid_t group) {
    if (group == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Attributes the kernel keeps up to date itself; writing them is refused or meaningless.
bool kernel_kept(const std::string& name) { return name == "security.evm" || name == "security.ima"; }

// The names of a file's extended attributes; none where the file system has none.
std::vector<std::string> attribute_names(const std::string& path) {
    for (;;) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return {};
            fail("cannot list the extended attributes of", path, errno);
        }
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size ? ::llistxattr(path.c_str(), list.data(), list.size()) : 0;
        if (got < 0 && errno == ERANGE) continue;  // grew in between
        if (got < 0) fail("cannot list the extended attributes of", path, errno);
        std::vector<std::string> names;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::size_t end = list.find('\0', at);
            names.push_back(list.substr(at, end - at));
            at = end == std::string::npos ? list.size() : end + 1;
        }
        return names;
    }
}

std::string attribute_value(const std::string& path, const std::string& name) {
    for (;;) {
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) fail("cannot read the extended attribute " + name + " of", path, errno);
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size ? ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size()) : 0;
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) fail("cannot read the extended attribute " + name + " of", path, errno);
        value.resize(static_cast<std::size_t>(got));
        return value;
    }
}

}  // namespace

std::uint64_t file_layer::size(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) fail("cannot read the size of", path, errno);
    if (!S_ISREG(st.st_mode)) fail("cannot read the size of", path, EISDIR);
    return static_cast<std::uint64_t>(st.st_size);
}

bool file_layer::exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void file_layer::create_new(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create", path, errno);
    ::close(fd);
}

std::unique_ptr<output_file> file_layer::open_output(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) fail("cannot open for writing", path, errno);
    return std::make_unique<system_output_file>(fd, path);
}

void file_layer::rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail("cannot rename", from, errno);
}

void file_layer::remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot delete", path, errno);
}

void file_layer::copy_permissions(const std::string& from, const std::string& to) {
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) fail("cannot read the permissions of", from, errno);
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) fail("cannot set the permissions of", to, errno);
}

void file_layer::copy_owner_and_attributes(const std::string& from, const std::string& to) {
    struct stat source, target;
    if (::stat(from.c_str(), &source) != 0) fail("cannot read the owner of", from, errno);
    if (::stat(to.c_str(), &target) != 0) fail("cannot read the owner of", to, errno);
    // Only an actual change is asked for: some file systems refuse any chown, even a no-op.
    if ((source.st_uid != target.st_uid || source.st_gid != target.st_gid) &&
        ::chown(to.c_str(), source.st_uid, source.st_gid) != 0)
        fail("cannot give the owner and group to", to, errno);

    // The access list is the extended attribute system.posix_acl_access, so it comes along.
    std::vector<std::string> wanted = attribute_names(from);
    wanted.erase(std::remove_if(wanted.begin(), wanted.end(), kernel_kept), wanted.end());
    for (const std::string& name : attribute_names(to)) {
        if (kernel_kept(name) || std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        if (::lremovexattr(to.c_str(), name.c_str()) != 0 && errno != ENODATA)
            fail("cannot remove the extended attribute " + name + " of", to, errno);
    }
    for (const std::string& name : wanted) {
        const std::string value = attribute_value(from, name);
        if (::lsetxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
            fail("cannot set the extended attribute " + name + " of", to, errno);
    }
}

std::unique_ptr<file_lock> file_layer::lock(const std::string& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat named;
        if (::stat(path.c_str(), &named) != 0) fail("cannot open", path, errno);
        // Never open what is not a plain file: a pipe or a device may act on being opened.
        if (!S_ISREG(named.st_mode)) fail("cannot open", path, S_ISDIR(named.st_mode) ? EISDIR : EINVAL);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) fail("cannot open", path, errno);
        int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EBADF) {
            // NFS turns flock() into a byte-range lock, which wants a descriptor open for writing.
            ::close(fd);
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) fail("cannot open", path, errno);
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        }
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return nullptr;
            // A file system without locks: nothing can be claimed, so nothing is.
            if (error == ENOLCK || error == ENOTSUP || error == EINVAL || error == ENOSYS)
                return std::make_unique<file_lock>();
            fail("cannot lock", path, error);
        }
        struct stat held;
        const bool still_named = ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
                                 same_file(held, named) && S_ISREG(named.st_mode);
        if (still_named) return std::make_unique<system_lock>(fd);
        // The name moved on to another file while this one was being locked: lock that one.
        ::close(fd);
    }
    fail("cannot lock", path, EAGAIN);
}

replace_obstacle file_layer::obstacle_to_replacing(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) fail("cannot read the attributes of", path, errno);
    const uid_t user = ::geteuid();
    // Root may write anything, so the file's own mark counts: no write bit for its owner (the
    // bit Samba maps the Windows read-only attribute to). Anyone else: whether they may write.
    if (user == 0) {
        if (!(st.st_mode & S_IWUSR)) return replace_obstacle::read_only;
    } else if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS) return replace_obstacle::read_only;
        fail("cannot read the attributes of", path, errno);
    }
    if (st.st_nlink > 1) return replace_obstacle::hard_links;
    // Only root may give a file away; others may give one of their own groups.
    if (user != 0 && (st.st_uid != user || !in_own_groups(st.st_gid))) return replace_obstacle::foreign_owner;
    return replace_obstacle::none;
}

std::size_t file_layer::max_name_length(const std::string& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

std::vector<std::string> file_layer::names_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::function<void()> file_layer::cache_release(const std::string& path) {
#if defined(POSIX_FADV_DONTNEED)
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) return {};
    const std::shared_ptr<int> fd(new int(opened), [](int* p) {
        ::close(*p);
        delete p;
    });
    return [fd] { ::posix_fadvise(*fd, 0, 0, POSIX_FADV_DONTNEED); };
#else
    (void)path;
    return {};
#endif
}

void file_layer::sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open folder", folder, errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the data itself is already on disk then.
    if (rc != 0 && error != EINVAL && error != ENOTSUP) fail("cannot flush folder", folder, error);
}

namespace {

// File systems whose syncfs() writes out every file's data and metadata and waits for the disk
// (journal commit and cache flush): there one call makes a whole batch durable. On the others
// (network and FUSE file systems among them) syncfs() may not reach the storage at all, and each
// file is flushed by itself.
bool syncfs_flushes_all(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // btrfs
        case 0xF2F52010UL:  // F2FS
            return true;
        default:
            return false;
    }
}

void flush_one(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path, errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) fail("cannot flush", path, error);
}

}  // namespace

void file_layer::flush_files(const std::vector<std::string>& paths) {
    // The files by file system: one syncfs() for each that flushes all at once reliably, holding
    // two files or more; one fsync() for every other file.
    // A new file lies on its folder's file system (it is no mount point of its own): each folder is
    // asked once, instead of every file (on a network share, each a round trip). A file that is
    // gone fails where it is opened to be flushed, or where it is renamed.
    std::vector<std::pair<dev_t, std::vector<std::string>>> by_device;
    std::vector<std::pair<std::string, dev_t>> folder_devices;
    std::vector<std::string> each;
    for (const std::string& path : paths) {
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        auto known = std::find_if(folder_devices.begin(), folder_devices.end(),
                                  [&](const auto& f) { return f.first == folder; });
        if (known == folder_devices.end()) {
            struct stat st;
            if (::stat(folder.c_str(), &st) != 0) fail("cannot flush", path, errno);
            folder_devices.push_back({folder, st.st_dev});
            known = folder_devices.end() - 1;
        }
        const dev_t device = known->second;
        auto it = std::find_if(by_device.begin(), by_device.end(), [&](const auto& d) { return d.first == device; });
        if (it == by_device.end()) {
            by_device.push_back({device, {}});
            it = by_device.end() - 1;
        }
        it->second.push_back(path);
    }
    for (const auto& [device, group] : by_device) {
#if defined(__linux__)
        struct statfs fs;
        if (group.size() >= 2 && ::statfs(group.front().c_str(), &fs) == 0 && syncfs_flushes_all(fs.f_type)) {
            const int fd = ::open(group.front().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) fail("cannot open", group.front(), errno);
            const int rc = ::syncfs(fd);
            const int error = errno;
            ::close(fd);
            if (rc != 0) fail("cannot flush the file system of", group.front(), error);
            continue;
        }
#else
        (void)device;
#endif
        each.insert(each.end(), group.begin(), group.end());
    }
    if (each.size() <= 1) {
        for (const std::string& path : each) flush_one(path);
        return;
    }
    // Flushes issued together: a disk (or a server) serves them at once, the waits overlap. As
    // many at once as a batch holds documents, so that a slow disk's waits are all taken at once.
    constexpr std::size_t most_threads = 64;
    std::mutex first_failure_lock;
    std::exception_ptr first_failure;
    all_at_once(each.size(), most_threads, [&](std::size_t i) {
        try {
            flush_one(each[i]);
        } catch (...) {
            std::lock_guard<std::mutex> hold(first_failure_lock);
            if (!first_failure) first_failure = std::current_exception();
        }
    });
    if (first_failure) std::rethrow_exception(first_failure);
}

file_layer& file_layer::system() {
    static file_layer layer;
    return layer;
}

}  // namespace slim

namespace slim {

// POSIX has no mandatory sharing to hold a document with.
std::unique_ptr<document_hold> file_layer::hold_document(const std::string&) {
    return std::make_unique<document_hold>();
}

}  // namespace slim
