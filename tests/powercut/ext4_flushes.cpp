// Preloaded into the worker on powercut_fs, so that it flushes there as it does on ext4: the test
// file system is reported as ext4 (whose syncfs() writes out every file and commits every entry,
// so the worker makes a batch of new files durable with one syncfs()), and each syncfs() on it
// is told to the file system. The kernel passes syncfs() on to no FUSE file system but virtiofs
// (a /dev/fuse server is never asked), so without this the record would not show it at all. The
// worker itself is the real one: only what it is told about the file system, and what the file
// system is told, differ.
#include <cerrno>
#include <dlfcn.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

namespace {

constexpr long fuse_magic = 0x65735546;
constexpr long ext4_magic = 0xEF53;

template <typename F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int as_ext4(int rc, struct statfs* st) {
    if (rc == 0 && st->f_type == fuse_magic) st->f_type = ext4_magic;
    return rc;
}

}  // namespace

extern "C" {

int statfs(const char* path, struct statfs* st) {
    static const auto real = next_definition<int (*)(const char*, struct statfs*)>("statfs");
    return as_ext4(real(path, st), st);
}

int fstatfs(int fd, struct statfs* st) {
    static const auto real = next_definition<int (*)(int, struct statfs*)>("fstatfs");
    return as_ext4(real(fd, st), st);
}

int syncfs(int fd) {
    static const auto real_syncfs = next_definition<int (*)(int)>("syncfs");
    static const auto real_fstatfs = next_definition<int (*)(int, struct statfs*)>("fstatfs");
    const int rc = real_syncfs(fd);
    if (rc != 0) return rc;
    struct statfs st {};
    if (real_fstatfs(fd, &st) != 0 || st.f_type != fuse_magic) return rc;
    // powercut_fs answers this request with an empty value once it has logged the flush.
    if (::fgetxattr(fd, "user.powercut.syncfs", nullptr, 0) != 0) {
        errno = EIO;
        return -1;
    }
    return 0;
}

}  // extern "C"
