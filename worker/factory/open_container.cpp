#include "factory/open_container.h"

#include "jpeg/jpeg_file.h"
#include "photoshop/photoshop_file.h"
#include "png/png_file.h"
#include "psd/file_io.h"
#include "tiff/tiff_file.h"

#include <cstdint>
#include <utility>

namespace factory {

namespace {

// A container that tells itself by its first bytes.
struct entry {
    bool (*claims)(const std::uint8_t* head, std::size_t size);
    std::unique_ptr<container::file> (*open)(std::shared_ptr<const psd::source> file, container::purpose why,
                                             const container::share_block_fn& share_block);
};

constexpr entry containers[] = {
    {formats::png::is_png, formats::png::open_source},
    {formats::jpeg::is_jpeg, formats::jpeg::open_source},
    {formats::tiff::is_tiff, formats::tiff::open_source},
};

// Closes a descriptor however the reading ends.
struct open_file {
    int fd;
    explicit open_file(const std::string& path) : fd(psd::file_io::open_read_only(path)) {}
    ~open_file() { psd::file_io::close_file(fd); }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
};

// The file's first bytes, as many as it has up to the size of head; returns how many.
std::size_t read_head(const std::string& path, std::uint8_t (&head)[8]) {
    const open_file file(path);
    const std::uint64_t size = psd::file_io::regular_file_size(file.fd);
    const std::size_t n = size < sizeof(head) ? static_cast<std::size_t>(size) : sizeof(head);
    psd::file_io::read_at(file.fd, 0, head, n);
    return n;
}

bool claims(const std::uint8_t* head, std::size_t size) {
    for (const entry& e : containers)
        if (e.claims(head, size)) return true;
    return size >= 4 && head[0] == '8' && head[1] == 'B' && head[2] == 'P' && head[3] == 'S';
}

}  // namespace

bool starts_as_container(const std::string& path) {
    try {
        std::uint8_t head[8] = {};
        // A file shorter than that is none of them, whatever its first bytes.
        return read_head(path, head) == sizeof head && claims(head, sizeof head);
    } catch (const psd::io_error&) {
        return false;
    }
}

std::unique_ptr<container::file> open_container(std::shared_ptr<const psd::source> file, container::purpose why,
                                                const container::share_block_fn& share_block) {
    std::uint8_t head[8] = {};
    const std::size_t n = file->size() < sizeof(head) ? static_cast<std::size_t>(file->size()) : sizeof(head);
    file->read(0, head, n);
    for (const entry& e : containers)
        if (e.claims(head, n)) return e.open(std::move(file), why, share_block);
    return photoshop::open_source(std::move(file), why, share_block);
}

std::unique_ptr<container::file> open_container(const std::string& path, container::purpose why,
                                                const container::share_block_fn& share_block) {
    // Opened once: its first bytes choose the container, and the container reads the rest through
    // the same descriptor (on a share, every open of a path is a round trip to the server).
    return open_container(psd::open_file_source(path), why, share_block);
}

}  // namespace factory
