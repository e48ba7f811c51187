// A file system in memory, on FUSE, for the power-cut tests: the real worker runs on it with its
// real system calls, and every operation that changes what a disk would hold is written, in the
// order it took effect, to a log. What a power cut at any point of that log could leave is then
// rebuilt from the log (power_cut_model.h); the file system itself keeps everything, as the
// system's cache would.
//
//   powercut_fs MOUNTPOINT --log=FILE [--flush-delay-ms=N] [--no-kernel-cache] [FUSE options]
//
// Log lines (numbers in decimal, names percent-encoded, written data in FILE.data):
//   C folder name node mode uid gid      a new file, its entry in the folder
//   M folder name node mode uid gid      a new folder
//   W node offset length data_offset     bytes written (also by copy_file_range)
//   T node size                          the size set (truncate, fallocate)
//   R folder name folder name node       a rename (the target's old entry goes)
//   U folder name node                   an entry removed (unlink, rmdir)
//   A node mode                          permissions
//   O node uid gid                       owner and group
//   X node name hex-value                an extended attribute set
//   Y node name                          an extended attribute removed
//   I node mtime_ns                      times set
//   S datasync node covers               a file flushed (fsync 0, fdatasync 1); it covers the log
//                                        lines before line number `covers` (those finished when
//                                        the flush was asked for)
//   D folder covers                      a folder flushed
//   F covers                             the whole file system flushed (syncfs)
// With --flush-delay-ms every flush of a file, a folder or the file system takes that much
// longer, as on a slow disk.
//
// The kernel does not pass syncfs() on to a FUSE file system (it tells only virtiofs): a process
// run with ext4_flushes.so preloaded follows each syncfs() with a request for the extended
// attribute "user.powercut.syncfs" of the file it named, which this file system takes as that
// syncfs(), answers with an empty value once it has been logged, and never stores.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct node {
    std::uint64_t id = 0;
    bool folder = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<std::uint8_t> data;
    std::map<std::string, std::uint64_t> children;
    std::map<std::string, std::string> attributes;
    timespec mtime{};
    int links = 1;
};

struct state {
    std::mutex lock;
    std::map<std::uint64_t, std::unique_ptr<node>> nodes;
    std::uint64_t next_id = 2;
    std::FILE* log = nullptr;
    std::FILE* data = nullptr;
    std::uint64_t data_size = 0;
    std::uint64_t lines = 0;
    int flush_delay_ms = 0;
    bool kernel_cache = true;
};

state fs;

std::string encoded(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) {
        if (c <= ' ' || c == '%' || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out.empty() ? "%" : out;
}

std::string hex_of(const char* value, std::size_t size) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out.empty() ? "-" : out;
}

// Called with the lock held.
void log_line(const std::string& line) {
    std::fputs(line.c_str(), fs.log);
    std::fputc('\n', fs.log);
    std::fflush(fs.log);
    ++fs.lines;
}

std::uint64_t log_data(const void* bytes, std::size_t size) {
    const std::uint64_t at = fs.data_size;
    std::fwrite(bytes, 1, size, fs.data);
    std::fflush(fs.data);
    fs.data_size += size;
    return at;
}

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

node* find(const char* path) {
    node* at = fs.nodes.at(1).get();
    std::string rest = path;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == '/') ++pos;
        if (pos >= rest.size()) break;
        const std::size_t end = rest.find('/', pos);
        const std::string part = rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? rest.size() : end;
        if (!at->folder) return nullptr;
        const auto it = at->children.find(part);
        if (it == at->children.end()) return nullptr;
        at = fs.nodes.at(it->second).get();
    }
    return at;
}

// The folder holding path and the last part of it.
node* parent_of(const char* path, std::string& name) {
    std::string text = path;
    const std::size_t slash = text.find_last_of('/');
    name = text.substr(slash + 1);
    const std::string folder = slash == 0 ? "/" : text.substr(0, slash);
    node* parent = find(folder.c_str());
    return parent && parent->folder ? parent : nullptr;
}

node* by_handle(const fuse_file_info* fi, const char* path) {
    if (fi && fi->fh) {
        const auto it = fs.nodes.find(fi->fh);
        if (it != fs.nodes.end()) return it->second.get();
    }
    return path ? find(path) : nullptr;
}

void fill_stat(const node& n, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_ino = n.id;
    st->st_mode = n.mode;
    st->st_uid = n.uid;
    st->st_gid = n.gid;
    st->st_nlink = n.folder ? 2 : n.links;
    st->st_size = n.folder ? 4096 : off_t(n.data.size());
    st->st_blksize = 4096;
    st->st_blocks = (st->st_size + 511) / 512;
    st->st_mtim = n.mtime;
    st->st_ctim = n.mtime;
    st->st_atim = n.mtime;
}

void* op_init(fuse_conn_info*, fuse_config* cfg) {
    cfg->use_ino = 1;
    cfg->hard_remove = 1;
    // Every change reaches this file system through the kernel that caches its names and
    // attributes, so what the kernel caches is never stale: it keeps them, as it keeps an ext4
    // file system's, instead of asking for each name and status again. Only questions are
    // answered from the cache; every operation that changes anything still comes here and is
    // logged. --no-kernel-cache asks for every name and status each time, as a network file
    // system would.
    const double timeout = fs.kernel_cache ? 3600 : 0;
    cfg->entry_timeout = timeout;
    cfg->attr_timeout = timeout;
    cfg->negative_timeout = timeout;
    return nullptr;
}

int op_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    const node* n = by_handle(fi, path);
    if (!n) return -ENOENT;
    fill_stat(*n, st);
    return 0;
}

int make_node(const char* path, mode_t mode, bool folder, std::uint64_t* id) {
    std::lock_guard<std::mutex> hold(fs.lock);
    std::string name;
    node* parent = parent_of(path, name);
    if (!parent) return -ENOENT;
    if (parent->children.count(name)) return -EEXIST;
    auto made = std::make_unique<node>();
    made->id = fs.next_id++;
    made->folder = folder;
    made->mode = (folder ? S_IFDIR : S_IFREG) | (mode & 07777);
    const fuse_context* context = fuse_get_context();
    made->uid = context->uid;
    made->gid = context->gid;
    made->mtime = now();
    parent->children[name] = made->id;
    parent->mtime = now();
    log_line(std::string(folder ? "M " : "C ") + std::to_string(parent->id) + ' ' + encoded(name) + ' ' +
             std::to_string(made->id) + ' ' + std::to_string(made->mode & 07777) + ' ' +
             std::to_string(made->uid) + ' ' + std::to_string(made->gid));
    if (id) *id = made->id;
    fs.nodes[made->id] = std::move(made);
    return 0;
}

int op_mkdir(const char* path, mode_t mode) { return make_node(path, mode, true, nullptr); }

int op_create(const char* path, mode_t mode, fuse_file_info* fi) {
    std::uint64_t id = 0;
    const int rc = make_node(path, mode, false, &id);
    if (rc == 0) fi->fh = id;
    return rc;
}

int op_open(const char* path, fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = find(path);
    if (!n) return -ENOENT;
    fi->fh = n->id;
    if (fi->flags & O_TRUNC && !n->data.empty()) {
        n->data.clear();
        log_line("T " + std::to_string(n->id) + " 0");
    }
    return 0;
}

int op_opendir(const char* path, fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = find(path);
    if (!n) return -ENOENT;
    if (!n->folder) return -ENOTDIR;
    fi->fh = n->id;
    return 0;
}

int op_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
               fuse_readdir_flags) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = by_handle(fi, path);
    if (!n || !n->folder) return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const auto& [name, id] : n->children) fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int op_read(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    const node* n = by_handle(fi, path);
    if (!n) return -ENOENT;
    if (offset < 0 || std::size_t(offset) >= n->data.size()) return 0;
    const std::size_t count = std::min(size, n->data.size() - std::size_t(offset));
    std::memcpy(buffer, n->data.data() + offset, count);
    return int(count);
}

void write_at(node& n, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    if (n.data.size() < offset + size) n.data.resize(offset + size);
    std::memcpy(n.data.data() + offset, bytes, size);
    n.mtime = now();
    const std::uint64_t at = log_data(bytes, size);
    log_line("W " + std::to_string(n.id) + ' ' + std::to_string(offset) + ' ' + std::to_string(size) + ' ' +
             std::to_string(at));
}

int op_write(const char* path, const char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = by_handle(fi, path);
    if (!n) return -ENOENT;
    write_at(*n, reinterpret_cast<const std::uint8_t*>(buffer), size, std::uint64_t(offset));
    return int(size);
}

ssize_t op_copy_file_range(const char* from_path, fuse_file_info* from_fi, off_t from_offset, const char* to_path,
                           fuse_file_info* to_fi, off_t to_offset, std::size_t size, int) {
    std::lock_guard<std::mutex> hold(fs.lock);
    const node* from = by_handle(from_fi, from_path);
    node* to = by_handle(to_fi, to_path);
    if (!from || !to) return -ENOENT;
    if (from_offset < 0 || std::size_t(from_offset) >= from->data.size()) return 0;
    const std::size_t count = std::min(size, from->data.size() - std::size_t(from_offset));
    const std::vector<std::uint8_t> bytes(from->data.begin() + from_offset, from->data.begin() + from_offset + count);
    write_at(*to, bytes.data(), bytes.size(), std::uint64_t(to_offset));
    return ssize_t(count);
}

void set_size(node& n, std::uint64_t size) {
    if (n.data.size() == size) return;
    n.data.resize(size);
    n.mtime = now();
    log_line("T " + std::to_string(n.id) + ' ' + std::to_string(size));
}

int op_truncate(const char* path, off_t size, fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = by_handle(fi, path);
    if (!n) return -ENOENT;
    if (n->folder) return -EISDIR;
    set_size(*n, std::uint64_t(size));
    return 0;
}

int op_fallocate(const char* path, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = by_handle(fi, path);
    if (!n) return -ENOENT;
    if (mode & ~FALLOC_FL_KEEP_SIZE) return -EOPNOTSUPP;
    if (!(mode & FALLOC_FL_KEEP_SIZE) && n->data.size() < std::uint64_t(offset + length))
        set_size(*n, std::uint64_t(offset + length));
    return 0;
}

int op_rename(const char* from, const char* to, unsigned int flags) {
    std::lock_guard<std::mutex> hold(fs.lock);
    if (flags & ~RENAME_NOREPLACE) return -EINVAL;
    std::string from_name, to_name;
    node* from_parent = parent_of(from, from_name);
    node* to_parent = parent_of(to, to_name);
    if (!from_parent || !to_parent) return -ENOENT;
    const auto it = from_parent->children.find(from_name);
    if (it == from_parent->children.end()) return -ENOENT;
    const std::uint64_t id = it->second;
    const auto target = to_parent->children.find(to_name);
    if (target != to_parent->children.end()) {
        if (flags & RENAME_NOREPLACE) return -EEXIST;
        if (target->second == id) return 0;
        node& replaced = *fs.nodes.at(target->second);
        if (replaced.folder && !replaced.children.empty()) return -ENOTEMPTY;
    }
    from_parent->children.erase(from_name);
    to_parent->children[to_name] = id;
    from_parent->mtime = to_parent->mtime = now();
    log_line("R " + std::to_string(from_parent->id) + ' ' + encoded(from_name) + ' ' + std::to_string(to_parent->id) +
             ' ' + encoded(to_name) + ' ' + std::to_string(id));
    return 0;
}

int remove_entry(const char* path, bool folder) {
    std::lock_guard<std::mutex> hold(fs.lock);
    std::string name;
    node* parent = parent_of(path, name);
    if (!parent) return -ENOENT;
    const auto it = parent->children.find(name);
    if (it == parent->children.end()) return -ENOENT;
    node& n = *fs.nodes.at(it->second);
    if (folder != n.folder) return folder ? -ENOTDIR : -EISDIR;
    if (folder && !n.children.empty()) return -ENOTEMPTY;
    log_line("U " + std::to_string(parent->id) + ' ' + encoded(name) + ' ' + std::to_string(n.id));
    parent->children.erase(it);
    parent->mtime = now();
    return 0;
}

int op_unlink(const char* path) { return remove_entry(path, false); }
int op_rmdir(const char* path) { return remove_entry(path, true); }

int op_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = by_handle(fi, path);
    if (!n) return -ENOENT;
    n->mode = (n->mode & S_IFMT) | (mode & 07777);
    log_line("A " + std::to_string(n->id) + ' ' + std::to_string(mode & 07777));
    return 0;
}

int op_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = by_handle(fi, path);
    if (!n) return -ENOENT;
    if (uid != uid_t(-1)) n->uid = uid;
    if (gid != gid_t(-1)) n->gid = gid;
    log_line("O " + std::to_string(n->id) + ' ' + std::to_string(n->uid) + ' ' + std::to_string(n->gid));
    return 0;
}

int op_utimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = by_handle(fi, path);
    if (!n) return -ENOENT;
    if (tv[1].tv_nsec == UTIME_NOW) n->mtime = now();
    else if (tv[1].tv_nsec != UTIME_OMIT) n->mtime = tv[1];
    log_line("I " + std::to_string(n->id) + ' ' +
             std::to_string(std::int64_t(n->mtime.tv_sec) * 1000000000 + n->mtime.tv_nsec));
    return 0;
}

int op_setxattr(const char* path, const char* name, const char* value, std::size_t size, int flags) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = find(path);
    if (!n) return -ENOENT;
    const bool present = n->attributes.count(name) != 0;
    if ((flags & XATTR_CREATE) && present) return -EEXIST;
    if ((flags & XATTR_REPLACE) && !present) return -ENODATA;
    n->attributes[name] = std::string(value, size);
    log_line("X " + std::to_string(n->id) + ' ' + encoded(name) + ' ' + hex_of(value, size));
    return 0;
}

int flush_all();

int op_getxattr(const char* path, const char* name, char* value, std::size_t size) {
    if (std::strcmp(name, "user.powercut.syncfs") == 0) return flush_all();
    std::lock_guard<std::mutex> hold(fs.lock);
    const node* n = find(path);
    if (!n) return -ENOENT;
    const auto it = n->attributes.find(name);
    if (it == n->attributes.end()) return -ENODATA;
    if (size == 0) return int(it->second.size());
    if (size < it->second.size()) return -ERANGE;
    std::memcpy(value, it->second.data(), it->second.size());
    return int(it->second.size());
}

int op_listxattr(const char* path, char* list, std::size_t size) {
    std::lock_guard<std::mutex> hold(fs.lock);
    const node* n = find(path);
    if (!n) return -ENOENT;
    std::string names;
    for (const auto& [name, value] : n->attributes) names += name + '\0';
    if (size == 0) return int(names.size());
    if (size < names.size()) return -ERANGE;
    std::memcpy(list, names.data(), names.size());
    return int(names.size());
}

int op_removexattr(const char* path, const char* name) {
    std::lock_guard<std::mutex> hold(fs.lock);
    node* n = find(path);
    if (!n) return -ENOENT;
    if (!n->attributes.erase(name)) return -ENODATA;
    log_line("Y " + std::to_string(n->id) + ' ' + encoded(name));
    return 0;
}

int flush_node(std::uint64_t id, const std::string& kind) {
    std::uint64_t covers;
    {
        std::lock_guard<std::mutex> hold(fs.lock);
        covers = fs.lines;
    }
    // The disk takes its time; other calls go on meanwhile, as they would.
    if (fs.flush_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fs.flush_delay_ms));
    std::lock_guard<std::mutex> hold(fs.lock);
    log_line(kind + ' ' + std::to_string(id) + ' ' + std::to_string(covers));
    return 0;
}

// A syncfs(): everything done before it was asked for is on the disk once it returns.
int flush_all() {
    std::uint64_t covers;
    {
        std::lock_guard<std::mutex> hold(fs.lock);
        covers = fs.lines;
    }
    if (fs.flush_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fs.flush_delay_ms));
    std::lock_guard<std::mutex> hold(fs.lock);
    log_line("F " + std::to_string(covers));
    return 0;
}

int op_fsync(const char* path, int datasync, fuse_file_info* fi) {
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> hold(fs.lock);
        node* n = by_handle(fi, path);
        if (!n) return -ENOENT;
        id = n->id;
    }
    return flush_node(id, datasync ? "S 1" : "S 0") == 0 ? 0 : -EIO;
}

int op_fsyncdir(const char* path, int, fuse_file_info* fi) {
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> hold(fs.lock);
        node* n = by_handle(fi, path);
        if (!n) return -ENOENT;
        id = n->id;
    }
    return flush_node(id, "D");
}

int op_statfs(const char*, struct statvfs* st) {
    std::memset(st, 0, sizeof *st);
    st->f_bsize = st->f_frsize = 4096;
    st->f_blocks = st->f_bfree = st->f_bavail = 1 << 24;
    st->f_files = st->f_ffree = 1 << 20;
    st->f_namemax = 255;
    return 0;
}

struct options {
    char* log = nullptr;
    int flush_delay_ms = 0;
    int no_kernel_cache = 0;
};

const fuse_opt option_spec[] = {
    {"--log=%s", offsetof(options, log), 1},
    {"--flush-delay-ms=%d", offsetof(options, flush_delay_ms), 1},
    {"--no-kernel-cache", offsetof(options, no_kernel_cache), 1},
    FUSE_OPT_END,
};

}  // namespace

int main(int argc, char** argv) {
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    options parsed;
    if (fuse_opt_parse(&args, &parsed, option_spec, nullptr) != 0) return 2;
    if (!parsed.log) {
        std::fprintf(stderr, "usage: powercut_fs MOUNTPOINT --log=FILE [--flush-delay-ms=N] [--no-kernel-cache] [FUSE options]\n");
        return 2;
    }
    fs.log = std::fopen(parsed.log, "w");
    fs.data = std::fopen((std::string(parsed.log) + ".data").c_str(), "wb");
    if (!fs.log || !fs.data) {
        std::perror(parsed.log);
        return 2;
    }
    fs.flush_delay_ms = parsed.flush_delay_ms;
    fs.kernel_cache = !parsed.no_kernel_cache;
    auto root = std::make_unique<node>();
    root->id = 1;
    root->folder = true;
    root->mode = S_IFDIR | 0755;
    root->mtime = now();
    fs.nodes[1] = std::move(root);

    fuse_operations ops{};
    ops.init = op_init;
    ops.getattr = op_getattr;
    ops.mkdir = op_mkdir;
    ops.create = op_create;
    ops.open = op_open;
    ops.opendir = op_opendir;
    ops.readdir = op_readdir;
    ops.read = op_read;
    ops.write = op_write;
    ops.copy_file_range = op_copy_file_range;
    ops.truncate = op_truncate;
    ops.fallocate = op_fallocate;
    ops.rename = op_rename;
    ops.unlink = op_unlink;
    ops.rmdir = op_rmdir;
    ops.chmod = op_chmod;
    ops.chown = op_chown;
    ops.utimens = op_utimens;
    ops.setxattr = op_setxattr;
    ops.getxattr = op_getxattr;
    ops.listxattr = op_listxattr;
    ops.removexattr = op_removexattr;
    ops.fsync = op_fsync;
    ops.fsyncdir = op_fsyncdir;
    ops.statfs = op_statfs;
    const int rc = fuse_main(args.argc, args.argv, &ops, nullptr);
    fuse_opt_free_args(&args);
    return rc;
}
