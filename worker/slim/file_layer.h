// The file operations that replacing a document needs, behind one interface so that tests can
// make any step fail. Every failure throws psd::io_error with the system's message.
#pragma once

#include "psd/document.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace slim {

// A file being written: a sink for the document writer that is flushed to stable storage and
// closed by commit(). Destroying it without commit() just closes it.
class output_file : public psd::sink {
public:
    virtual void commit() = 0;
    // Share whole blocks of copied ranges with their source where they line up (see
    // psd::fd_sink::share_extents); files that cannot just copy.
    virtual void share_extents(std::uint64_t block_size) { (void)block_size; }
};

class file_layer {
public:
    virtual ~file_layer() = default;

    virtual std::uint64_t size(const std::string& path);
    virtual bool exists(const std::string& path);
    // Creates a new, empty file; fails if the name is taken.
    virtual void create_new(const std::string& path);
    // Opens an existing file for writing from the start, truncating it.
    virtual std::unique_ptr<output_file> open_output(const std::string& path);
    // Atomic rename that replaces an existing target.
    virtual void rename(const std::string& from, const std::string& to);
    // Deletes a file; a missing file is not an error.
    virtual void remove(const std::string& path);
    // Gives `to` the permission bits of `from`.
    virtual void copy_permissions(const std::string& from, const std::string& to);
    // Names of the entries of a folder (not "." and ".."); empty when it cannot be read.
    virtual std::vector<std::string> names_in(const std::string& folder);
    // Flushes a folder's entries to stable storage (a no-op where the system has no such thing).
    virtual void sync_folder(const std::string& folder);

    // The layer that talks to the operating system.
    static file_layer& system();
};

}  // namespace slim
