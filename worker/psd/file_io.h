// Thin platform layer for the codec's file access: positioned reads, whole writes, sizes, and
// the system's error text. file_io_posix.cpp uses pread/write; file_io_win.cpp opens with
// CreateFileW (UTF-8 paths turned into long UTF-16 paths) and hands out the C runtime's
// descriptors over the system's handles, in binary mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace psd::file_io {

// The system's description of an error number (strerror).
std::string system_message(int error_number);
// Throws io_error for the failure of a call that set errno.
[[noreturn]] void throw_errno();

// Opens an existing file for reading; throws io_error.
int open_read_only(const std::string& path);
void close_file(int fd);
// Size of an open regular file; throws io_error (also for directories and other non-files).
std::uint64_t regular_file_size(int fd);
// Reads exactly n bytes at offset; throws io_error on failure or when the file ends early.
void read_at(int fd, std::uint64_t offset, void* dst, std::size_t n);
// Whether a read found its bytes in the system's cache.
enum class cache_state { cached, not_cached, unknown };
// Reads exactly n bytes at offset as read_at does, and tells whether they were all in the
// system's cache already (not_cached: the read waited for the disk; unknown where the system or
// the file system cannot tell, on Windows always). Throws what read_at throws.
cache_state read_at_probing(int fd, std::uint64_t offset, void* dst, std::size_t n);
// Writes all n bytes at the descriptor's current position; throws io_error.
void write_all(int fd, const void* data, std::size_t n);

// A hint that [offset, offset + size) of the open file will be read soon: the system may start
// reading it into its cache at once (POSIX_FADV_WILLNEED; nothing on Windows). Never fails.
void expect_read(int fd, std::uint64_t offset, std::uint64_t size) noexcept;

// Uninitialised memory of size bytes to read a large piece of a file into (a megabyte and more:
// an XMP packet). On Linux it lies in a mapping of its own that the system may back with huge
// pages: in fresh memory every 4 KiB page costs a page fault on first touch, and for a packet of
// several megabytes those faults took longer than reading and editing it.
std::shared_ptr<std::uint8_t> read_buffer(std::size_t size);

// Room for size bytes in bytes, without changing what it holds, where the system may back it with
// huge pages (Linux; elsewhere a plain reserve): for whole files held in memory (TIFF, PNG, JPEG),
// which would otherwise fault in every 4 KiB page of their copies.
void reserve_large(std::vector<std::uint8_t>& bytes, std::size_t size);

}  // namespace psd::file_io
