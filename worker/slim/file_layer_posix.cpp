#include "slim/file_layer.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace slim {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw psd::io_error(what + " '" + path + "': " + std::strerror(error));
}

class system_output_file : public output_file {
public:
    system_output_file(int fd, std::string path) : fd_(fd), path_(std::move(path)), sink_(fd) {}
    ~system_output_file() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void write(const std::uint8_t* data, std::size_t size) override { sink_.write(data, size); }
    bool copy_range(int in_fd, std::uint64_t offset, std::uint64_t size) override {
        return sink_.copy_range(in_fd, offset, size);
    }
    void commit() override {
        // The data and the size are what a reader needs; the other metadata can wait.
        if (::fdatasync(fd_) != 0) fail("cannot flush", path_, errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail("cannot close", path_, errno);
    }

private:
    int fd_;
    std::string path_;
    psd::fd_sink sink_;
};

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

void file_layer::sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open folder", folder, errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the data itself is already on disk then.
    if (rc != 0 && error != EINVAL && error != ENOTSUP) fail("cannot flush folder", folder, error);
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
