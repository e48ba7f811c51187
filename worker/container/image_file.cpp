/*
 * Tells a file's format from its first bytes, reads whole files into memory and sends slimming and
 * checking to the code of that format. format_of_file reads only the head and leaves the decision
 * to format_of. slim_image and verify_image choose by the same file_format value, so an edit must
 * be verified under the format it was made with.
 */
#include "container/image_file.h"

#include "jpeg/jpeg.h"
#include "png/png.h"
#include "tiff/tiff.h"
#include "psd/document.h"
#include "psd/file_io.h"

#include <limits>

namespace formats {

namespace {

// Closes a descriptor however the reading ends.
struct open_file {
    int fd;
    explicit open_file(const std::string& path) : fd(psd::file_io::open_read_only(path)) {}
    ~open_file() { psd::file_io::close_file(fd); }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
};

}  // namespace

file_format format_of(const std::uint8_t* head, std::size_t size) {
    if (png::has_signature(head, size)) return file_format::png;
    if (jpeg::has_signature(head, size)) return file_format::jpeg;
    if (tiff::has_signature(head, size)) return file_format::tiff;
    return file_format::photoshop;
}

file_format format_of_file(const std::string& path) {
    const open_file file(path);
    const std::uint64_t size = psd::file_io::regular_file_size(file.fd);
    std::uint8_t head[8] = {};
    // A file of 3 bytes gives n = 3, so nothing past its end is requested and the signature tests
    // get the real length.
    const std::size_t n = size < sizeof(head) ? static_cast<std::size_t>(size) : sizeof(head);
    psd::file_io::read_at(file.fd, 0, head, n);
    return format_of(head, n);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    const open_file file(path);
    const std::uint64_t size = psd::file_io::regular_file_size(file.fd);
    // Tested while size still has 64 bits, because the casts below would cut it where size_t is
    // narrower: with 32 bits the limit is 2147483647.
    if (size > std::numeric_limits<std::size_t>::max() / 2) throw psd::io_error("the file is too large to read");
    std::vector<std::uint8_t> bytes;
    psd::file_io::reserve_large(bytes, static_cast<std::size_t>(size));
    bytes.resize(static_cast<std::size_t>(size));
    if (!bytes.empty()) psd::file_io::read_at(file.fd, 0, bytes.data(), bytes.size());
    return bytes;
}

image_edit slim_image(file_format format, const std::vector<std::uint8_t>& file, bool deep,
                      const slim::report_fn& report) {
    // photoshop would land in default with jpeg, so callers have to handle those documents before
    // coming here.
    switch (format) {
    case file_format::png: return png::slim(file);
    case file_format::tiff: return tiff::slim(file, deep, report);
    default: return jpeg::slim(file);
    }
}

void verify_image(file_format format, const std::vector<std::uint8_t>& original, const image_edit& edit,
                  const std::vector<std::uint8_t>& written) {
    switch (format) {
    case file_format::png: png::verify(original, edit, written); break;
    case file_format::tiff: tiff::verify(original, edit, written); break;
    default: jpeg::verify(original, edit, written); break;
    }
}

}  // namespace formats
