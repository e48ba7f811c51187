/*
 * Range-checks each request at the public entry points, then hands it to one of three backends: an
 * open file, a shared buffer, or a window that shifts offsets and passes them to its parent.
 * Parsing goes through read() to the backend's read_unchecked; bulk output goes through write_to,
 * which tries memory, then the sink's own file copy, then a buffer loop. Windows nest, and their
 * offsets add up on the way down to the real file or buffer.
 */
#include "source.h"

#include "checked.h"
#include "file_io.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace psd {

void source::read(std::uint64_t offset, void* dst, std::size_t n) const {
    if (!range_fits(offset, n, size())) throw format_error("read past the end of the document");
    // An empty read is still range-checked but never reaches a backend, so read_unchecked may rely
    // on n > 0.
    if (n > 0) read_unchecked(offset, dst, n);
}

void source::will_need(std::uint64_t offset, std::uint64_t length) const {
    const int fd = file_descriptor();
    // The offset >= size() test must come before the subtraction below, which would wrap
    // otherwise. With size 1000, offset 900 and length 500, the hint covers 100 bytes.
    if (fd < 0 || memory() || offset >= size()) return;
    file_io::expect_read(fd, file_offset(offset), std::min(length, size() - offset));
}

void source::write_to(std::uint64_t offset, std::uint64_t size, sink& out) const {
    if (!range_fits(offset, size, this->size())) throw format_error("read past the end of the document");
    if (size == 0) return;
    if (const std::uint8_t* bytes = memory()) {
        out.write(bytes + offset, static_cast<std::size_t>(size));
        return;
    }
    const int fd = file_descriptor();
    // When copy_range returns false, the loop below starts again at offset, so a sink may refuse
    // only before it has written anything.
    if (fd >= 0 && out.copy_range(fd, file_offset(offset), size)) return;
    copy_through_buffer(offset, size, out,
                        [this](std::uint64_t at, std::uint8_t* dst, std::size_t n) { read_unchecked(at, dst, n); });
}

void copy_through_buffer(std::uint64_t offset, std::uint64_t size, sink& out,
                         const std::function<void(std::uint64_t, std::uint8_t*, std::size_t)>& read) {
    constexpr std::uint64_t buffer_size = 1 << 20;
    // A short range gets a buffer of just its size; 2.5 MiB goes out as pieces of 1, 1 and 0.5
    // MiB.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(size, buffer_size)));
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        read(offset, buffer.data(), n);
        out.write(buffer.data(), n);
        offset += n;
        size -= n;
    }
}

void copy_file_through_buffer(int fd, std::uint64_t offset, std::uint64_t size, sink& out) {
    copy_through_buffer(offset, size, out,
                        [fd](std::uint64_t at, std::uint8_t* dst, std::size_t n) { file_io::read_at(fd, at, dst, n); });
}

// An empty range counts as zero. Reading stops at the first piece with a non-zero byte; 600 bytes
// are read as 256, 256 and 88.
bool is_zero_range(const source& src, std::uint64_t begin, std::uint64_t end) {
    std::uint8_t buf[256];
    while (begin < end) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(sizeof buf, end - begin));
        src.read(begin, buf, n);
        if (!std::all_of(buf, buf + n, [](std::uint8_t b) { return b == 0; })) return false;
        begin += n;
    }
    return true;
}

namespace {

// A file read with pread. Parsing reads many small fields that lie close together, so reads
// smaller than the window are served from one cached window of the file.
class file_source final : public source {
public:
    explicit file_source(const std::string& path) : file_source(file_io::open_read_only(path)) {}
    explicit file_source(int fd) : fd_(fd) {
        // The destructor does not run for an object whose constructor throws, so fd has to be
        // closed here.
        try {
            size_ = file_io::regular_file_size(fd_);
        } catch (...) {
            file_io::close_file(fd_);
            throw;
        }
    }
    ~file_source() override { file_io::close_file(fd_); }
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;

    std::uint64_t size() const override { return size_; }
    int file_descriptor() const override { return fd_; }

protected:
    void read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const override {
        // Reads of 32 KiB or more go straight to the file and leave the cached window as it was.
        if (n >= window_size / 2) {
            file_io::read_at(fd_, offset, dst, n);
            return;
        }
        // The first comparison keeps the unsigned subtraction from wrapping. An empty window has
        // size 0 and therefore always misses.
        if (!(offset >= window_offset_ && offset - window_offset_ + n <= window_.size())) {
            // Rounding down gives back at most 4095 bytes and n is below 32 KiB, so the new window
            // covers the whole request, also when the file's end cuts it short. In a large file,
            // offset 10000 loads 8192 to 73727 and copies from index 1808.
            std::uint64_t start = offset - offset % 4096;
            std::size_t length = std::size_t(std::min<std::uint64_t>(window_size, size_ - start));
            window_.resize(length);
            window_offset_ = start;
            try {
                file_io::read_at(fd_, start, window_.data(), length);
            } catch (...) {
                // The window already has its new offset and size but not its bytes; emptying it
                // makes the next read load again instead of returning garbage.
                window_.clear();
                throw;
            }
        }
        std::memcpy(dst, window_.data() + (offset - window_offset_), n);
    }

private:
    static constexpr std::size_t window_size = 64 * 1024;
    int fd_;
    std::uint64_t size_ = 0;
    // Even const reads change these two fields, without a lock, so concurrent reads of one file
    // source need outside synchronisation.
    mutable std::vector<std::uint8_t> window_;
    mutable std::uint64_t window_offset_ = 0;
};

class memory_source final : public source {
public:
    explicit memory_source(std::shared_ptr<const bytes> data) : data_(std::move(data)) {
        // A null buffer becomes an empty one, so the other methods can dereference data_
        // unchecked.
        if (!data_) data_ = std::make_shared<const bytes>();
    }
    std::uint64_t size() const override { return data_->size(); }
    const std::uint8_t* memory() const override { return data_->data(); }

protected:
    void read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const override {
        std::memcpy(dst, data_->data() + offset, n);
    }

private:
    std::shared_ptr<const bytes> data_;
};

class window_source final : public source {
public:
    window_source(std::shared_ptr<const source> parent, std::uint64_t offset, std::uint64_t size)
        : parent_(std::move(parent)), offset_(offset), size_(size) {}

    std::uint64_t size() const override { return size_; }
    int file_descriptor() const override { return parent_->file_descriptor(); }
    // A window at 100 inside a window at 1000 of a file maps its offset 5 to 1105.
    std::uint64_t file_offset(std::uint64_t offset) const override { return parent_->file_offset(offset_ + offset); }
    const std::uint8_t* memory() const override {
        const std::uint8_t* base = parent_->memory();
        // Null has to stay null: adding offset_ would make a file-backed window look like one in
        // memory.
        return base ? base + offset_ : nullptr;
    }
    void write_to(std::uint64_t offset, std::uint64_t size, sink& out) const override {
        // Checked against the window's own size, since the parent would accept a range that runs
        // past the window.
        if (!range_fits(offset, size, size_)) throw format_error("read past the end of the document");
        parent_->write_to(offset_ + offset, size, out);
    }

protected:
    void read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const override {
        parent_->read(offset_ + offset, dst, n);
    }

private:
    std::shared_ptr<const source> parent_;
    std::uint64_t offset_;
    std::uint64_t size_;
};

}  // namespace

std::shared_ptr<const source> open_file_source(const std::string& path) { return std::make_shared<file_source>(path); }

std::shared_ptr<const source> adopt_file_source(int fd) {
    try {
        return std::make_shared<file_source>(fd);
    } catch (const std::bad_alloc&) {
        file_io::close_file(fd);
        throw;
    }
}

std::shared_ptr<const source> make_memory_source(std::shared_ptr<const bytes> data) {
    return std::make_shared<memory_source>(std::move(data));
}

std::shared_ptr<const source> make_window_source(std::shared_ptr<const source> parent, std::uint64_t offset,
                                                 std::uint64_t size) {
    // The window's constructor checks nothing, so this test is what keeps offset_ plus any offset
    // in the window inside the parent.
    if (!parent || !range_fits(offset, size, parent->size()))
        throw format_error("embedded data lies outside its document");
    return std::make_shared<window_source>(std::move(parent), offset, size);
}

}  // namespace psd
