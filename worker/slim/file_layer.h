// The file operations that replacing a document needs, behind one interface so that tests can
// make any step fail. Every failure throws psd::io_error with the system's message (or
// slim::failure where a document is refused for a reason of its own).
//
// Paths are UTF-8 with "/" separators on every system. The class has one implementation per
// system, chosen by CMake: file_layer_posix.cpp and file_layer_win.cpp.
#pragma once

#include "psd/document.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace slim {

// From this size on, a file's flush is worth a thread of its own and its source's cached pages are
// worth dropping early; below it, both cost more than they save.
constexpr std::uint64_t large_file_bytes = 8 << 20;

// A file being written: a sink for the document writer that is flushed to stable storage and
// closed by commit(). The flush takes with it the permissions, owner and attributes the file has
// been given by then. Destroying it without commit() just closes it.
class output_file : public psd::sink {
public:
    virtual void commit() = 0;
    // commit() in two halves, so that the caller can read the file back while the disk takes the
    // flush: start_commit() starts it (on a thread of its own where the system lets a file be read
    // while it is open for writing), finish_commit() waits for it and throws what commit() would
    // have thrown. Nothing more may be written in between. Here both halves are commit() at once.
    virtual void start_commit() { commit(); }
    virtual void finish_commit() {}
    // Closes the file without flushing it: its flush is shared with other new files through
    // file_layer::flush_files. Where the system cannot share one, the file is flushed here (as by
    // commit()), and flush_files has nothing left to do for it.
    virtual void close_unflushed() { commit(); }
    // Everything is written: what the file holds back to write in one go is written now, before
    // the file is given its attributes (a write after them could drop a set-user-ID bit or a
    // capability it was given).
    virtual void end_of_data() {}
    // Share whole blocks of copied ranges with their source where they line up (see
    // psd::fd_sink::share_extents); files that cannot just copy.
    virtual void share_extents(std::uint64_t block_size) { (void)block_size; }
    // Gives the file the modification time of `document`, to the precision the file system
    // keeps (on Windows its last-write and creation times). Called once everything is written
    // and before the commit, whose flush then makes the time durable with the data. Throws
    // psd::io_error when the time cannot be read or set; a file that cannot take one at all
    // fails too, so that a kept time is never silently a new one.
    virtual void keep_times_of(const std::string& document) {
        throw psd::io_error("the new file of '" + document + "' cannot be given the document's modification time");
    }
};

// An exclusive claim on a file that other workers respect; released when destroyed.
class file_lock {
public:
    virtual ~file_lock() = default;
};

// What forbids replacing a file by a new file under its name.
enum class replace_obstacle {
    none,
    read_only,      // the user may not write the file (its own protection, not the folder's)
    hard_links,     // the file has other names, which a new file would leave behind
    foreign_owner,  // a new file made by this process could not be given the file's owner or group
};

// A folder held open for the time a batch works in it (see file_layer::hold_folder); destroying it
// lets go.
class folder_hold {
public:
    virtual ~folder_hold() = default;
};

// A document held for the time it is slimmed; destroying it lets go.
class document_hold {
public:
    virtual ~document_hold() = default;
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
    // Gives `to` the access rules of `from`: the permission bits on POSIX; on Windows the
    // attributes, the creation time and the file's own (not inherited) access-control entries.
    virtual void copy_permissions(const std::string& from, const std::string& to);
    // Gives `to` the owner and group of `from`, its extended attributes and its access control
    // list, and takes from `to` any of those that `from` lacks (such as an access list inherited
    // from the folder). Call it before copy_permissions: a change of owner may clear permission
    // bits. Fails, with `to` possibly half done, when any of it cannot be given.
    virtual void copy_owner_and_attributes(const std::string& from, const std::string& to);
    // Takes an exclusive lock on the file with this name without waiting; nullptr when another
    // process holds one. The lock belongs to the file, not the name: it stays when the file is
    // renamed, and it never keeps this process from reading, writing, renaming or deleting the
    // file. When the call returns the name still refers to the locked file. Where the file
    // system has no locks at all, the returned lock holds nothing. Fails when the file cannot
    // be opened or is not a regular file. A file made by create_new in a held folder is claimed
    // through the descriptor it was made with, and its name, which referred to it when it was
    // made, is not looked up again.
    virtual std::unique_ptr<file_lock> lock(const std::string& path);
    // What forbids replacing the file by a new one under its name; fails when it cannot tell.
    virtual replace_obstacle obstacle_to_replacing(const std::string& path);
    // The longest file name, in bytes, that the folder's file system accepts.
    virtual std::size_t max_name_length(const std::string& folder);
    // Names of the entries of a folder (not "." and ".."); empty when it cannot be read.
    virtual std::vector<std::string> names_in(const std::string& folder);
    // Flushes a folder's entries to stable storage (a no-op where the system has no such thing).
    // The folders of a batch are flushed at the same time, each on a thread of its own.
    virtual void sync_folder(const std::string& folder);
    // Makes the data, size, mode, owner and attributes of these files durable, as flushing each
    // would, for files closed by output_file::close_unflushed. Where the file system flushes
    // everything at once reliably this is one flush for them all; elsewhere the files are flushed
    // each, all at the same time. Fails when any of them cannot be flushed.
    virtual void flush_files(const std::vector<std::string>& paths);
    // Opens the file now and returns the work that lets the system forget what it caches of its
    // contents, and then closes it: only a hint, which never fails. The work may run on a thread
    // of its own, also after the file has been renamed or deleted; when it never runs, the file is
    // closed when the work is destroyed. Empty where there is nothing to do (on Windows, or for a
    // file that cannot be opened).
    virtual std::function<void()> cache_release(const std::string& path);

    // Opens the folder for as long as the hold lives. Calls on files directly in it then look up
    // only the file's own name, relative to the open folder, instead of every folder of the path
    // (on a network share or a FUSE file system, each folder a round trip); the files this layer
    // made (create_new) or claimed (lock) there are reached through the descriptors it holds for
    // them, without any look-up, until they are let go, removed or renamed out of the folder. The
    // open folder follows the folder when it is renamed, and stays the one the run began in when
    // another folder takes its name: a document, its temporary file and its backup are never
    // split between two folders. Holds of one folder may overlap. Where the system has nothing of
    // the kind (Windows), or the folder cannot be opened, the hold changes nothing.
    virtual std::unique_ptr<folder_hold> hold_folder(const std::string& folder);
    // A path that opens this file again for reading at the least cost. For a file the layer holds
    // open in a held folder, one that reaches that very file without looking up its name or any
    // folder (on Linux /proc/self/fd/N), valid while the layer holds it; otherwise path itself.
    virtual std::string path_to_read(const std::string& path);
    // Whether the name still holds the file claimed under it with lock(), with the size and
    // modification time it had then: false when another program has replaced the file or written
    // to it since. True where this cannot be told (no claim of this layer is known under the
    // name), and on Windows, where the document's hold keeps other programs from writing it.
    virtual bool still_as_claimed(const std::string& path);
    // Opens a file for reading, as psd::file_io::open_read_only does; the caller owns the
    // descriptor. A file claimed with lock() in a held folder is read through the claim's own
    // open file, so that what is read is the file claimed.
    virtual int open_for_reading(const std::string& path);

    // Holds the document while it is slimmed, before anything else touches it. On Windows the
    // document is opened so that no other program can write, rename or delete it until it is
    // let go (the worker's own renames and deletes of it go through this hold), a document that
    // another program holds open without sharing fails at once (failure_kind::in_use), and
    // one with the read-only attribute is refused (failure_kind::read_only); both stay as they
    // were. POSIX has no mandatory sharing: there it returns an empty hold.
    virtual std::unique_ptr<document_hold> hold_document(const std::string& path);

    // The layer that talks to the operating system.
    static file_layer& system();
};

}  // namespace slim
