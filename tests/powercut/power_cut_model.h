// What a power cut can leave of a file system, rebuilt from the operations powercut_fs recorded.
//
// The rules are the strict reading of POSIX: a file's data and size are durable once the file is
// flushed (fsync or fdatasync, through any descriptor); its mode, owner and extended attributes
// (the access list among them) only once it is flushed with fsync; an entry made, renamed or
// removed in a folder once that folder is flushed (a rename between two folders once both are);
// everything, of every kind, once the whole file system is flushed (syncfs on ext4, XFS, btrfs
// and F2FS writes out every file's data and metadata and commits every entry).
// A file's modification time is the last one set on it explicitly, unless a later write (or its
// creation) changed it to the time of that write; set explicitly, it is durable only once the
// file is flushed with fsync, like the mode; a write's own change goes with the write.
// At the cut, whatever is not durable is lost; or, in the second form, a random part of it
// survives, applied in the order it was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace power_cut {

struct operation {
    char kind = 0;  // the letters of powercut_fs's log
    std::uint64_t node = 0;
    std::uint64_t folder = 0;
    std::uint64_t folder_to = 0;
    std::string name;
    std::string name_to;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t data_at = 0;
    std::uint64_t size = 0;
    unsigned mode = 0;
    unsigned uid = 0;
    unsigned gid = 0;
    std::string value;
    bool datasync = false;
    std::uint64_t covers = 0;
    std::int64_t mtime_ns = 0;
};

struct record {
    std::vector<operation> operations;
    std::vector<std::uint8_t> data;
};

// Reads LOG and LOG.data; throws std::runtime_error on a line it does not understand.
record read_record(const std::string& log_path);

struct file_state {
    std::vector<std::uint8_t> bytes;
    unsigned mode = 0;
    unsigned uid = 0;
    unsigned gid = 0;
    std::map<std::string, std::string> attributes;
    // Nanoseconds since the epoch, or written_ns: the time of a write, never a time set on purpose.
    std::int64_t mtime_ns = 0;
    static constexpr std::int64_t written_ns = INT64_MIN;
};

struct disk_state {
    std::map<std::string, file_state> files;  // by path from the root, "a/b.psd"
    std::set<std::string> folders;            // the same, root left out
    // A text that two states share exactly when they are the same (contents by digest).
    std::string key() const;
};

class model {
public:
    // Operations before `settled` are taken as durable: they are the test's own preparation,
    // which it flushed.
    model(record recorded, std::size_t settled);

    std::size_t size() const { return record_.operations.size(); }
    // The state a power cut leaves after the first `cut` operations. seed 0: only what is durable;
    // any other seed: what is durable and a random part of the rest.
    disk_state state_after(std::size_t cut, std::uint64_t seed) const;
    // Everything that was done, as the running system saw it.
    disk_state state_without_cut() const;

private:
    record record_;
    std::size_t settled_;
    // For each operation, the smallest cut from which it is durable (past the end: never).
    std::vector<std::size_t> durable_from_;
};

}  // namespace power_cut
