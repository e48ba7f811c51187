// Lossless, structural reader and writer for Photoshop documents (PSD version 1, PSB version 2).
//
// The reader parses only what slimming needs and keeps every other piece as a byte range of its
// source. Saving streams unchanged ranges straight through and rebuilds only the length fields
// (and padding) of the containers that enclose an edit, so a document saved without edits is
// byte-identical to its source. Memory does not grow with the document's size: the source is
// read through bounded reads, never held whole.
//
// No Qt dependency: the standard library only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace psd {

// Every problem with a document (unreadable, truncated, malformed) is reported as this.
class format_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Operating-system failures (open, read, write, flush) carry the system's message and, where
// the system gave one, its error code: an errno value in the generic category, or a Windows
// error in the system category (both compare equal to the portable std::errc values).
class io_error : public std::runtime_error {
public:
    explicit io_error(const std::string& message, std::error_code code = {})
        : std::runtime_error(message), code_(code) {}
    // Empty for failures without a system error, such as a file that ends early.
    const std::error_code& code() const { return code_; }

    // The failure of a call that set errno to error_number.
    static io_error from_errno(const std::string& message, int error_number) {
        return io_error(message, std::error_code(error_number, std::generic_category()));
    }

private:
    std::error_code code_;
};

using bytes = std::vector<std::uint8_t>;

// Read-only bytes that live elsewhere, with whatever keeps them alive: the view stays valid after
// the document it came from is gone or edited.
struct byte_view {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::shared_ptr<const void> owner;
};

class source;  // a readable byte range: a file, a buffer, or a window onto another source
class sink;    // a destination for save()

struct header {
    int version = 1;  // 1 PSD, 2 PSB
    int channels = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    int depth = 0;  // bits per channel
    int color_mode = 0;
};

enum class layer_kind { group, pixel, type, shape, smart_object, adjustment, fill };
const char* layer_kind_name(layer_kind kind);

struct layer {
    layer_kind kind = layer_kind::pixel;
    std::string name;  // UTF-8; from "luni" when present, otherwise the Pascal name
    bool visible = true;
    int opacity = 255;
    std::string blend_mode;       // 4-character key as stored, e.g. "norm", "pass"
    std::vector<layer> children;  // groups only, in document order (top to bottom)
    // Smart objects: the unique identifier of the placed object ("Idnt" of SoLd/SoLE, or the
    // identifier of PlLd/plLd); empty when the layer places nothing.
    std::string smart_object_id;

    bool is_group() const { return kind == layer_kind::group; }
};

// One entry of the "lnkD"/"lnk2"/"lnk3"/"lnkE" blocks.
struct linked_file {
    std::string type;             // "liFD" embedded, "liFE" external, "liFA" alias
    std::string id;               // unique identifier
    std::string file_type;        // 4 bytes as stored ("8BPS", "png ", ...)
    std::uint64_t data_size = 0;  // size of the embedded bytes (current, after any edit)
    bool embedded() const { return type == "liFD"; }
    bool is_photoshop = false;  // embedded bytes start with "8BPS" and version 1 or 2
    // False when the entry's fields could not be read (a descriptor the reader does not know,
    // a size past the entry): it is kept byte for byte, but its data cannot be opened or edited.
    // type and id hold what could be read before the fault (possibly nothing).
    bool readable = true;
    std::string fault;  // why it is not readable
};

class document {
public:
    ~document();
    document(const document&) = delete;
    document& operator=(const document&) = delete;

    // Opens a document; throws io_error or format_error.
    static std::unique_ptr<document> open_file(const std::string& path);
    static std::unique_ptr<document> open_bytes(std::shared_ptr<const bytes> data);
    // A document read from any source (see source.h), which must outlive it.
    static std::unique_ptr<document> open_source(std::shared_ptr<const source> src);
    // Opens the embedded file of the linked-file entry with this identifier as a document,
    // reading straight from this document's source (no copy of the bytes is made).
    std::unique_ptr<document> open_linked(const std::string& id) const;
    // Opens this document as save() would write it now, edits included, reading through the
    // edits and the source in place (no bytes are built). For checking an edit before it is kept.
    std::unique_ptr<document> open_saved() const;

    const header& file_header() const;

    // Layer tree: top-level layers in document order (top to bottom), groups with children.
    const std::vector<layer>& layers() const;

    // Image resources.
    bool has_resource(std::uint16_t id) const;
    // The current data of the first resource with this id (including any edit), or nullopt.
    std::optional<bytes> resource_data(std::uint16_t id) const;
    // The same without a copy of bytes already in memory: an edit's bytes, and those of a
    // document opened from memory (also an embedded one), are pointed at where they are; a file's
    // are read once into a buffer the view owns, without clearing it first.
    std::optional<byte_view> resource_view(std::uint16_t id) const;
    // Tells the system that the first resource with this id will be read soon, so that one of at
    // least min_size bytes kept in a file is on its way into memory while other work goes on.
    // Nothing for documents in memory, absent or smaller resources, or a system without such hints.
    void expect_resource(std::uint16_t id, std::uint64_t min_size) const;
    // Replaces the data of the first resource with this id; throws format_error if absent.
    void set_resource_data(std::uint16_t id, bytes data);

    // Linked-file entries of the global tagged blocks, in file order.
    const std::vector<linked_file>& linked_files() const;
    // The entry with this identifier (the embedded one when several carry it), or nullptr.
    const linked_file* find_linked(const std::string& id) const;
    // The embedded bytes of an entry, read in full (current, including any edit).
    bytes linked_data(const std::string& id) const;
    // Replaces the embedded bytes of the "liFD" entry with this identifier.
    void set_linked_data(const std::string& id, std::shared_ptr<const bytes> data);
    // The same with child as save() would write it now (child is usually open_linked(id),
    // edited). Nothing is built in memory: saving streams the child's bytes from its source.
    // Later edits of child do not change what was stored.
    void set_linked_document(const std::string& id, const document& child);

    bool modified() const;

    // Size in bytes of what save() would write now.
    std::uint64_t saved_size() const;

    // Writes the whole document to a sink (streamed: unchanged ranges of a file source are
    // offered to sink::copy_range first, then copied through a bounded buffer), or to memory.
    void save(sink& out) const;
    bytes save_bytes() const;

private:
    struct impl;
    explicit document(std::unique_ptr<impl> p);
    std::unique_ptr<impl> d;
};

// Destination of a save. Implementations throw io_error on failure.
class sink {
public:
    virtual ~sink() = default;
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
    // Copies size bytes at offset of the open file in_fd straight to the destination (for example
    // with copy_file_range). Returns false when this sink cannot, and the caller falls back to write.
    virtual bool copy_range(int in_fd, std::uint64_t offset, std::uint64_t size) {
        (void)in_fd;
        (void)offset;
        (void)size;
        return false;
    }
};

// A sink over an open file descriptor; copy_range uses copy_file_range on Linux.
class fd_sink : public sink {
public:
    explicit fd_sink(int fd) : fd_(fd) {}
    void write(const std::uint8_t* data, std::size_t size) override;
    bool copy_range(int in_fd, std::uint64_t offset, std::uint64_t size) override;
    // From now on, copied ranges share the whole blocks that lie at the same offset modulo
    // block_size in the source and in this file, instead of copying them (block_size from
    // extent_sharing::probe; 0 copies everything).
    void share_extents(std::uint64_t block_size) { share_block_ = block_size; }

private:
    bool kernel_copy(int in_fd, std::uint64_t offset, std::uint64_t size);
    // Counts bytes written (not shared), and has the system start writing them out every few
    // mebibytes.
    void written(std::uint64_t size);
    int fd_;
    bool kernel_copy_ = true;
    std::uint64_t share_block_ = 0;
    std::uint64_t unflushed_ = 0;
};

}  // namespace psd
