#include "slim/file_layer.h"
#include "slim/all_at_once.h"
#include "slim/paths.h"
#include "psd/file_io.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

// An open descriptor, closed with the last reference to it.
struct descriptor {
    explicit descriptor(int f) : fd(f) {}
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int fd;
};

// A folder held open (file_layer::hold_folder), and the files in it that this process holds open,
// by their names now: the ones it made, until they are claimed, and the claimed ones, until their
// claims are let go.
struct open_folder {
    ~open_folder() {
        if (fd >= 0) ::close(fd);
    }
    std::string path;
    int fd = -1;
    // Opened for reading (it can be listed and flushed through fd), not only as a place.
    bool readable = false;
    int holds = 0;  // guarded by the registry's lock

    struct known_file {
        std::shared_ptr<descriptor> file;
        bool made = false;     // created by create_new, opened for reading and writing
        bool claimed = false;  // locked by lock(); its claim removes it when let go
        // A claimed document's status when it was claimed (a file this layer made has none): its
        // size, times, mode, owner and links as the file was read are what the run asks about,
        // each time without a round trip.
        struct stat status {};
        bool has_status() const { return claimed && !made; }
    };
    std::mutex lock;
    std::map<std::string, known_file> files;
};

// The folders held open in this process, by their paths.
struct folder_registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<open_folder>> folders;
};
folder_registry& registry() {
    static folder_registry* const held = new folder_registry;  // outlives every static that may use it
    return *held;
}

std::shared_ptr<open_folder> held_folder(const std::string& folder) {
    folder_registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.folders.find(folder);
    return it == r.folders.end() ? nullptr : it->second;
}

// Where a call reaches a file: relative to its held folder, or else by its full path.
struct place {
    std::shared_ptr<open_folder> folder;  // null: by the full path
    int dir = AT_FDCWD;
    std::string name;  // the name in the folder, or the full path
    const char* c_str() const { return name.c_str(); }
};

place place_of(const std::string& path) {
    std::string name = file_name_of(path);
    if (name.empty() || name == "." || name == "..") return {nullptr, AT_FDCWD, path};
    std::shared_ptr<open_folder> held = held_folder(folder_of(path));
    if (!held) return {nullptr, AT_FDCWD, path};
    const int dir = held->fd;
    return {std::move(held), dir, std::move(name)};
}

// What this process holds open under that name in its held folder, as it is now; none when
// there is nothing.
std::optional<open_folder::known_file> entry_of(const place& at) {
    if (!at.folder) return std::nullopt;
    std::lock_guard<std::mutex> hold(at.folder->lock);
    const auto it = at.folder->files.find(at.name);
    if (it == at.folder->files.end()) return std::nullopt;
    return it->second;
}

// The file this process holds open under that name in its held folder; null when there is none.
std::shared_ptr<descriptor> known(const place& at) {
    const std::optional<open_folder::known_file> entry = entry_of(at);
    return entry ? entry->file : nullptr;
}

// The status of the file under that name: as it was claimed, or through the descriptor held for
// it, where there is one.
int stat_of(const place& at, struct stat& st) {
    if (const std::optional<open_folder::known_file> entry = entry_of(at)) {
        if (entry->has_status()) {
            st = entry->status;
            return 0;
        }
        return ::fstat(entry->file->fd, &st);
    }
    return ::fstatat(at.dir, at.c_str(), &st, 0);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether /proc/self/fd/N names this process's descriptor N, as on Linux with /proc mounted. Found
// out once, with the first descriptor asked about.
bool proc_names_descriptors(int fd) {
    static std::once_flag asked;
    static bool names = false;
    std::call_once(asked, [fd] {
        struct stat named, held;
        names = ::stat(("/proc/self/fd/" + std::to_string(fd)).c_str(), &named) == 0 && ::fstat(fd, &held) == 0 &&
                same_file(named, held);
    });
    return names;
}

// Extended attributes of a file, through its descriptor where the layer holds one, else through
// its name (relative to its held folder where /proc can name that, which costs one look-up for
// the name alone instead of one for every folder of the path). Names are never followed when
// they are a symbolic link.
class attributes_of {
public:
    explicit attributes_of(const std::string& path) : path_(path) {
        const place at = place_of(path);
        file_ = known(at);
        if (!file_ && at.folder && proc_names_descriptors(at.dir)) {
            name_ = "/proc/self/fd/" + std::to_string(at.dir) + "/" + at.name;
            folder_ = at.folder;  // keeps the folder's descriptor open while the name is used
        }
        if (name_.empty()) name_ = path;
    }
    ssize_t list(char* out, std::size_t size) const {
        return file_ ? ::flistxattr(file_->fd, out, size) : ::llistxattr(name_.c_str(), out, size);
    }
    ssize_t get(const std::string& name, void* out, std::size_t size) const {
        return file_ ? ::fgetxattr(file_->fd, name.c_str(), out, size)
                     : ::lgetxattr(name_.c_str(), name.c_str(), out, size);
    }
    int set(const std::string& name, const std::string& value) const {
        return file_ ? ::fsetxattr(file_->fd, name.c_str(), value.data(), value.size(), 0)
                     : ::lsetxattr(name_.c_str(), name.c_str(), value.data(), value.size(), 0);
    }
    int remove(const std::string& name) const {
        return file_ ? ::fremovexattr(file_->fd, name.c_str()) : ::lremovexattr(name_.c_str(), name.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::shared_ptr<descriptor> file_;
    std::shared_ptr<open_folder> folder_;
    std::string name_;
};

class system_output_file : public output_file {
public:
    system_output_file(int fd, std::string path) : fd_(fd), path_(std::move(path)), sink_(fd) {}
    ~system_output_file() override {
        if (flush_.joinable()) flush_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    void write(const std::uint8_t* data, std::size_t size) override {
        if (size <= gathered_most) {
            if (gathered_.size() + size > gathered_most) write_gathered();
            gathered_.insert(gathered_.end(), data, data + size);
        } else {
            write_gathered();
            sink_.write(data, size);
        }
        size_ += size;
    }
    bool copy_range(int in_fd, std::uint64_t offset, std::uint64_t size) override {
        if (size <= copied_through_memory_most) {
            // Read from the document, whose headers around it were just read and are cached.
            if (gathered_.size() + size > gathered_most) write_gathered();
            const std::size_t at = gathered_.size();
            gathered_.resize(at + std::size_t(size));
            try {
                psd::file_io::read_at(in_fd, offset, gathered_.data() + at, std::size_t(size));
            } catch (...) {
                gathered_.resize(at);
                throw;
            }
            size_ += size;
            return true;
        }
        write_gathered();
        if (!sink_.copy_range(in_fd, offset, size)) return false;
        size_ += size;
        return true;
    }
    void end_of_data() override { write_gathered(); }
    void share_extents(std::uint64_t block_size) override { sink_.share_extents(block_size); }
    void keep_times_of(const std::string& document) override {
        // Written first: a write after the time is set would set it again.
        write_gathered();
        struct stat st {};
        if (stat_of(place_of(document), st) != 0) fail("cannot read the modification time of", document, errno);
        // The access time is the new file's own; the modification time is the document's, with
        // its nanoseconds.
        struct timespec times[2] {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = st.st_mtim;
        if (::futimens(fd_, times) != 0) fail("cannot set the modification time of", path_, errno);
    }
    void commit() override {
        write_gathered();
        flush();
        finish_commit();
    }
    void start_commit() override {
        write_gathered();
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
        write_gathered();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail("cannot close", path_, errno);
    }

private:
    // A new file is mostly pieces of a few bytes (headers, lengths, packets) between stretches
    // copied from the document. Each write and each kernel copy is a request of its own to the
    // file system (on a network share or a FUSE file system, a round trip, and one more for the
    // kernel's question whether the file has privileges to drop), so the small pieces are
    // gathered and written together, in the order they come, before anything else reaches the
    // file: the next large piece, the end of the data (before the file's attributes), its time,
    // its close or its flush.
    static constexpr std::size_t gathered_most = 256 << 10;
    // Copied ranges up to this size are read and gathered; longer ones are the kernel's to copy
    // (or to share).
    static constexpr std::uint64_t copied_through_memory_most = 64 << 10;

    void write_gathered() {
        if (gathered_.empty()) return;
        sink_.write(gathered_.data(), gathered_.size());
        gathered_.clear();
    }

    void flush() {
        // fsync, not fdatasync: the mode, owner, access list and extended attributes the file was
        // given before its flush must be as durable as its data and size.
        if (::fsync(fd_) != 0) flush_error_ = errno;
    }

    int fd_;
    std::string path_;
    psd::fd_sink sink_;
    std::vector<std::uint8_t> gathered_;
    std::uint64_t size_ = 0;
    std::thread flush_;
    int flush_error_ = 0;
};

// A flock() lock: it is let go when the claim is, whatever other descriptors of the same open
// file (a reader's, a writer's) are still open.
class system_lock : public file_lock {
public:
    system_lock(std::shared_ptr<descriptor> file, std::shared_ptr<open_folder> folder)
        : file_(std::move(file)), folder_(std::move(folder)) {}
    ~system_lock() override {
        ::flock(file_->fd, LOCK_UN);
        if (!folder_) return;
        // The layer no longer reaches the file through this descriptor, under whatever name it has.
        std::lock_guard<std::mutex> hold(folder_->lock);
        for (auto it = folder_->files.begin(); it != folder_->files.end();)
            it = it->second.file == file_ ? folder_->files.erase(it) : std::next(it);
    }

private:
    std::shared_ptr<descriptor> file_;
    std::shared_ptr<open_folder> folder_;
};

// A folder held open; the last hold of a folder closes it.
class system_folder_hold : public folder_hold {
public:
    explicit system_folder_hold(std::string folder) : folder_(std::move(folder)) {}
    ~system_folder_hold() override {
        folder_registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        const auto it = r.folders.find(folder_);
        if (it != r.folders.end() && --it->second->holds == 0) r.folders.erase(it);
    }

private:
    std::string folder_;
};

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
std::vector<std::string> attribute_names(const attributes_of& file) {
    const std::string& path = file.path();
    for (;;) {
        const ssize_t size = file.list(nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return {};
            fail("cannot list the extended attributes of", path, errno);
        }
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size ? file.list(list.data(), list.size()) : 0;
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

std::string attribute_value(const attributes_of& file, const std::string& name) {
    const std::string& path = file.path();
    for (;;) {
        const ssize_t size = file.get(name, nullptr, 0);
        if (size < 0) fail("cannot read the extended attribute " + name + " of", path, errno);
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size ? file.get(name, value.data(), value.size()) : 0;
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) fail("cannot read the extended attribute " + name + " of", path, errno);
        value.resize(static_cast<std::size_t>(got));
        return value;
    }
}

int open_at(const place& at, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(at.dir, at.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A new descriptor of the same open file, for a caller that closes its own.
int duplicate(const descriptor& open) { return ::fcntl(open.fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

std::unique_ptr<folder_hold> file_layer::hold_folder(const std::string& folder) {
    folder_registry& r = registry();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        const auto it = r.folders.find(folder);
        if (it != r.folders.end()) {
            ++it->second->holds;
            return std::make_unique<system_folder_hold>(folder);
        }
    }
    // Opened for reading, so that it can be listed and flushed through the same descriptor; a
    // folder that may be passed through but not read is held as a place only.
    auto opened = std::make_shared<open_folder>();
    opened->path = folder;
    opened->fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    opened->readable = opened->fd >= 0;
#if defined(O_PATH)
    if (opened->fd < 0 && errno == EACCES) opened->fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    if (opened->fd < 0) return std::make_unique<folder_hold>();
    std::lock_guard<std::mutex> hold(r.lock);
    std::shared_ptr<open_folder>& slot = r.folders[folder];
    if (!slot) slot = std::move(opened);  // else another thread held it in between: that one is used
    ++slot->holds;
    return std::make_unique<system_folder_hold>(folder);
}

int file_layer::open_for_reading(const std::string& path) {
    const place at = place_of(path);
    if (at.folder) {
        const std::optional<open_folder::known_file> entry = entry_of(at);
        if (entry && entry->claimed) {
            const int fd = duplicate(*entry->file);
            if (fd < 0) psd::file_io::throw_errno();
            return fd;
        }
        const int fd = open_at(at, O_RDONLY | O_CLOEXEC);
        if (fd < 0) psd::file_io::throw_errno();
        return fd;
    }
    return psd::file_io::open_read_only(path);
}

std::string file_layer::path_to_read(const std::string& path) {
    const std::shared_ptr<descriptor> open = known(place_of(path));
    if (!open || !proc_names_descriptors(open->fd)) return path;
    return "/proc/self/fd/" + std::to_string(open->fd);
}

bool file_layer::still_as_claimed(const std::string& path) {
    const place at = place_of(path);
    const std::optional<open_folder::known_file> entry = entry_of(at);
    if (!entry || !entry->has_status()) return true;
    const struct stat& claimed = entry->status;
    // Asked of the name, as the claim was: one look-up of the name in the open folder.
    struct stat now;
    if (::fstatat(at.dir, at.c_str(), &now, 0) != 0) return false;
    return same_file(claimed, now) && claimed.st_size == now.st_size &&
           claimed.st_mtim.tv_sec == now.st_mtim.tv_sec && claimed.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

std::uint64_t file_layer::size(const std::string& path) {
    struct stat st;
    if (stat_of(place_of(path), st) != 0) fail("cannot read the size of", path, errno);
    if (!S_ISREG(st.st_mode)) fail("cannot read the size of", path, EISDIR);
    return static_cast<std::uint64_t>(st.st_size);
}

bool file_layer::exists(const std::string& path) {
    // Always asked of the name: the question is what the folder holds now.
    const place at = place_of(path);
    struct stat st;
    return ::fstatat(at.dir, at.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void file_layer::create_new(const std::string& path) {
    const place at = place_of(path);
    if (!at.folder) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) fail("cannot create", path, errno);
        ::close(fd);
        return;
    }
    // Kept open: claiming the new file, writing it, giving it its attributes and flushing it then
    // take no look-up of its name.
    const int fd = open_at(at, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create", path, errno);
    auto made = std::make_shared<descriptor>(fd);
    std::lock_guard<std::mutex> hold(at.folder->lock);
    at.folder->files[at.name] = {std::move(made), true, false};
}

std::unique_ptr<output_file> file_layer::open_output(const std::string& path) {
    const place at = place_of(path);
    const std::optional<open_folder::known_file> entry = entry_of(at);
    if (entry && entry->made) {
        // Made empty by create_new and not written since: at its start, as O_TRUNC would leave it.
        const int fd = duplicate(*entry->file);
        if (fd < 0) fail("cannot open for writing", path, errno);
        return std::make_unique<system_output_file>(fd, path);
    }
    const int fd = open_at(at, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) fail("cannot open for writing", path, errno);
    return std::make_unique<system_output_file>(fd, path);
}

void file_layer::rename(const std::string& from, const std::string& to) {
    const place source = place_of(from);
    const place target = place_of(to);
    if (::renameat(source.dir, source.c_str(), target.dir, target.c_str()) != 0) fail("cannot rename", from, errno);
    // The descriptor held for the file goes with it to its new name.
    open_folder::known_file moved;
    if (source.folder) {
        std::lock_guard<std::mutex> hold(source.folder->lock);
        const auto it = source.folder->files.find(source.name);
        if (it != source.folder->files.end()) {
            moved = std::move(it->second);
            source.folder->files.erase(it);
        }
    }
    if (target.folder) {
        std::lock_guard<std::mutex> hold(target.folder->lock);
        if (moved.file)
            target.folder->files[target.name] = std::move(moved);
        else
            target.folder->files.erase(target.name);  // the name's old file is gone from it
    }
}

void file_layer::remove(const std::string& path) {
    const place at = place_of(path);
    if (::unlinkat(at.dir, at.c_str(), 0) != 0 && errno != ENOENT) fail("cannot delete", path, errno);
    if (at.folder) {
        std::lock_guard<std::mutex> hold(at.folder->lock);
        at.folder->files.erase(at.name);
    }
}

void file_layer::copy_permissions(const std::string& from, const std::string& to) {
    struct stat st;
    if (stat_of(place_of(from), st) != 0) fail("cannot read the permissions of", from, errno);
    const place target = place_of(to);
    const std::shared_ptr<descriptor> open = known(target);
    const int rc = open ? ::fchmod(open->fd, st.st_mode & 07777) : ::fchmodat(target.dir, target.c_str(), st.st_mode & 07777, 0);
    if (rc != 0) fail("cannot set the permissions of", to, errno);
}

void file_layer::copy_owner_and_attributes(const std::string& from, const std::string& to) {
    struct stat source, target;
    const place target_at = place_of(to);
    const std::shared_ptr<descriptor> target_open = known(target_at);
    if (stat_of(place_of(from), source) != 0) fail("cannot read the owner of", from, errno);
    if (stat_of(target_at, target) != 0) fail("cannot read the owner of", to, errno);
    // Only an actual change is asked for: some file systems refuse any chown, even a no-op.
    if (source.st_uid != target.st_uid || source.st_gid != target.st_gid) {
        const int rc = target_open ? ::fchown(target_open->fd, source.st_uid, source.st_gid)
                                   : ::fchownat(target_at.dir, target_at.c_str(), source.st_uid, source.st_gid, 0);
        if (rc != 0) fail("cannot give the owner and group to", to, errno);
    }

    // The access list is the extended attribute system.posix_acl_access, so it comes along.
    const attributes_of from_attributes(from), to_attributes(to);
    std::vector<std::string> wanted = attribute_names(from_attributes);
    wanted.erase(std::remove_if(wanted.begin(), wanted.end(), kernel_kept), wanted.end());
    for (const std::string& name : attribute_names(to_attributes)) {
        if (kernel_kept(name) || std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        if (to_attributes.remove(name) != 0 && errno != ENODATA)
            fail("cannot remove the extended attribute " + name + " of", to, errno);
    }
    for (const std::string& name : wanted) {
        const std::string value = attribute_value(from_attributes, name);
        if (to_attributes.set(name, value) != 0) fail("cannot set the extended attribute " + name + " of", to, errno);
    }
}

std::unique_ptr<file_lock> file_layer::lock(const std::string& path) {
    const place at = place_of(path);
    if (at.folder) {
        // A file this layer has just made is claimed through the descriptor it was made with.
        const std::optional<open_folder::known_file> entry = entry_of(at);
        if (entry && entry->made && entry->claimed) return nullptr;  // claimed once already
        if (entry && entry->made) {
            const std::shared_ptr<descriptor>& made = entry->file;
            if (::flock(made->fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                if (error == EWOULDBLOCK) return nullptr;
                if (error == ENOLCK || error == ENOTSUP || error == EINVAL || error == ENOSYS)
                    return std::make_unique<file_lock>();
                fail("cannot lock", path, error);
            }
            // The name is not looked up again: it referred to this very file when the file was
            // made through it (O_EXCL), and nothing more happens in between than this lock; a
            // file changed under the name later is no more caught by a look now than then.
            std::lock_guard<std::mutex> hold(at.folder->lock);
            const auto it = at.folder->files.find(at.name);
            if (it != at.folder->files.end() && it->second.file == made) it->second.claimed = true;
            return std::make_unique<system_lock>(made, at.folder);
        }
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat named;
        if (::fstatat(at.dir, at.c_str(), &named, 0) != 0) fail("cannot open", path, errno);
        // Never open what is not a plain file: a pipe or a device may act on being opened.
        if (!S_ISREG(named.st_mode)) fail("cannot open", path, S_ISDIR(named.st_mode) ? EISDIR : EINVAL);
        int fd = open_at(at, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) fail("cannot open", path, errno);
        int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EBADF) {
            // NFS turns flock() into a byte-range lock, which wants a descriptor open for writing.
            ::close(fd);
            fd = open_at(at, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
        const bool still_named = ::fstat(fd, &held) == 0 && ::fstatat(at.dir, at.c_str(), &named, 0) == 0 &&
                                 same_file(held, named) && S_ISREG(named.st_mode);
        if (still_named) {
            auto claimed = std::make_shared<descriptor>(fd);
            if (at.folder) {
                // The claimed file is read and asked about through this descriptor from now on.
                std::lock_guard<std::mutex> hold(at.folder->lock);
                open_folder::known_file& entry = at.folder->files[at.name];
                entry = {claimed, false, true, held};
            }
            return std::make_unique<system_lock>(std::move(claimed), at.folder);
        }
        // The name moved on to another file while this one was being locked: lock that one.
        ::close(fd);
    }
    fail("cannot lock", path, EAGAIN);
}

replace_obstacle file_layer::obstacle_to_replacing(const std::string& path) {
    const place at = place_of(path);
    struct stat st;
    if (stat_of(at, st) != 0) fail("cannot read the attributes of", path, errno);
    const uid_t user = ::geteuid();
    // Root may write anything, so the file's own mark counts: no write bit for its owner (the
    // bit Samba maps the Windows read-only attribute to). Anyone else: whether they may write.
    if (user == 0) {
        if (!(st.st_mode & S_IWUSR)) return replace_obstacle::read_only;
    } else if (::faccessat(at.dir, at.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS) return replace_obstacle::read_only;
        fail("cannot read the attributes of", path, errno);
    }
    if (st.st_nlink > 1) return replace_obstacle::hard_links;
    // Only root may give a file away; others may give one of their own groups.
    if (user != 0 && (st.st_uid != user || !in_own_groups(st.st_gid))) return replace_obstacle::foreign_owner;
    return replace_obstacle::none;
}

std::size_t file_layer::max_name_length(const std::string& folder) {
    const std::shared_ptr<open_folder> held = held_folder(folder);
    const long limit = held ? ::fpathconf(held->fd, _PC_NAME_MAX) : ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

std::vector<std::string> file_layer::names_in(const std::string& folder) {
    std::vector<std::string> names;
    const std::shared_ptr<open_folder> held = held_folder(folder);
    DIR* dir = nullptr;
    if (held && held->readable) {
        // A descriptor of its own, so that its reading position is not the held one's.
        const int fd = ::openat(held->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && !(dir = ::fdopendir(fd))) ::close(fd);
    } else {
        dir = ::opendir(folder.c_str());
    }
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
    const place at = place_of(path);
    const std::shared_ptr<descriptor> open = known(at);
    const int opened = open ? duplicate(*open) : open_at(at, O_RDONLY | O_CLOEXEC);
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
    const std::shared_ptr<open_folder> held = held_folder(folder);
    const bool through_held = held && held->readable;
    const int fd = through_held ? held->fd : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open folder", folder, errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    if (!through_held) ::close(fd);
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

// A new file to be flushed: through the descriptor the layer holds for it, or else opened again.
struct file_to_flush {
    std::string path;
    std::shared_ptr<descriptor> file;
};

file_to_flush to_flush(const std::string& path) {
    const place at = place_of(path);
    if (std::shared_ptr<descriptor> open = known(at)) return {path, std::move(open)};
    const int fd = open_at(at, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path, errno);
    return {path, std::make_shared<descriptor>(fd)};
}

void flush_one(const std::string& path) {
    const file_to_flush file = to_flush(path);
    if (::fsync(file.file->fd) != 0) fail("cannot flush", path, errno);
}

}  // namespace

void file_layer::flush_files(const std::vector<std::string>& paths) {
    // The files by file system: one syncfs() for each that flushes all at once reliably, holding
    // two files or more; one fsync() for every other file.
    // A new file lies on its folder's file system (it is no mount point of its own): each folder is
    // asked once, instead of every file (on a network share, each a round trip), through its open
    // descriptor where it is held. A file that is gone fails where it is opened to be flushed, or
    // where it is renamed.
    std::vector<std::pair<dev_t, std::vector<std::string>>> by_device;
    std::vector<std::pair<std::string, dev_t>> folder_devices;
    std::vector<std::string> each;
    for (const std::string& path : paths) {
        const std::string folder = folder_of(path);
        auto known_folder = std::find_if(folder_devices.begin(), folder_devices.end(),
                                         [&](const auto& f) { return f.first == folder; });
        if (known_folder == folder_devices.end()) {
            struct stat st;
            const std::shared_ptr<open_folder> held = held_folder(folder);
            if ((held ? ::fstat(held->fd, &st) : ::stat(folder.c_str(), &st)) != 0) fail("cannot flush", path, errno);
            folder_devices.push_back({folder, st.st_dev});
            known_folder = folder_devices.end() - 1;
        }
        const dev_t device = known_folder->second;
        auto it = std::find_if(by_device.begin(), by_device.end(), [&](const auto& d) { return d.first == device; });
        if (it == by_device.end()) {
            by_device.push_back({device, {}});
            it = by_device.end() - 1;
        }
        it->second.push_back(path);
    }
    for (const auto& [device, group] : by_device) {
#if defined(__linux__)
        if (group.size() >= 2) {
            const file_to_flush first = to_flush(group.front());
            struct statfs fs;
            if (::fstatfs(first.file->fd, &fs) == 0 && syncfs_flushes_all(fs.f_type)) {
                if (::syncfs(first.file->fd) != 0) fail("cannot flush the file system of", group.front(), errno);
                continue;
            }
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
