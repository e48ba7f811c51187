// Slimming one document on disk: open, clean, write a temporary file next to it, read that back
// and compare structures, then swap it in through a backup. The user's content always exists
// under the document's name or the backup name.
#pragma once

#include "slim/file_layer.h"
#include "slim/paths.h"
#include "base/report.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace slim {

struct process_result {
    std::int64_t bytes_saved = 0;
    int modifications = 0;
    // Nothing would have been removed (at any depth the run reaches): the document was left as
    // it was, not rewritten.
    bool nothing_to_remove = false;
    // The document's size when it was read, from the descriptor it was read through; -1 when it
    // was never read. Set also for a document that failed once it had been read.
    std::int64_t bytes_before = -1;
};

// Returns when the document has been slimmed and replaced, or found to hold nothing to remove
// and left untouched (same file, bytes and modification time); throws
// slim::failure (or any exception describe_failure understands) when the document fails.
// PROGRESS records count from 0 to 100 for the document. With keep_dates, a slimmed document
// keeps its modification time (see output_file::keep_times_of); without it, it has the time of
// its rewrite.
process_result process_file(const std::string& path, bool deep, const report_fn& report,
                            file_layer& files = file_layer::system(), bool keep_dates = false);

// Several documents slimmed with their flushes shared (group commit): add() takes each document
// up to a written and verified new file that has the document's attributes; commit() makes all
// those new files durable at once, swaps each in through its backup, flushes each folder once and
// only then deletes the backups (the order and why it is safe are at commit()). Every document
// is locked from add() until it is committed or let go; the documents of a batch that is
// destroyed without commit() are left as they were.
class replacement_batch {
public:
    explicit replacement_batch(file_layer& files = file_layer::system());
    ~replacement_batch();
    replacement_batch(const replacement_batch&) = delete;
    replacement_batch& operator=(const replacement_batch&) = delete;

    // Slims the document up to its new file. False when it holds nothing to remove: then it is
    // finished already, untouched, and result says so. True when it waits for commit(). Throws
    // as process_file does when the document fails; the document is then left as it was.
    // PROGRESS records count up to 90 here, and to 100 at commit().
    // With keep_dates the new file keeps the document's modification time, as with process_file.
    bool add(const std::string& path, bool deep, const report_fn& report, process_result& result,
             bool keep_dates = false);
    // Documents waiting for commit(), and their size before slimming.
    std::size_t size() const;
    std::uint64_t bytes() const;

    struct outcome {
        process_result result;     // when error is empty
        std::exception_ptr error;  // what process_file would have thrown
    };
    // Replaces every waiting document; one outcome each, in the order they were added.
    std::vector<outcome> commit();

private:
    struct pending;
    file_layer& files_;
    std::vector<std::unique_ptr<pending>> pending_;
    // What the batch has found out about each folder of its documents, at its first document there.
    struct folder_facts {
        std::size_t name_max = 0;  // the longest name the folder takes; 0 until asked
        bool listed = false;
        // The names that may be temporary files left by an earlier run.
        std::vector<std::string> possible_temporaries;
        // The folder held open while the batch has documents in it (see file_layer::hold_folder).
        std::unique_ptr<folder_hold> hold;
    };
    // Lets go of the held folders that no waiting document is in.
    void release_idle_folders();
    std::map<std::string, folder_facts> folders_;
};

constexpr std::size_t no_name_limit = static_cast<std::size_t>(-1);

// Names used next to a document while it is replaced, for a folder whose file names may be at
// most name_max bytes long. A name that would be longer keeps the start of the document's name
// (whole UTF-8 characters), then "~" and eight hexadecimal digits computed from the whole name:
// the same document always gets the same shortened names, so a later run finds them. The
// temporary name is "." + the name without its extension + ".psdslim_" + the random part + the
// extension as the document writes it, so that documents whose names differ only in the case of
// the extension never share one.
std::string temporary_name_for(const std::string& path, const std::string& random_part,
                               std::size_t name_max = no_name_limit);
std::string backup_name_for(const std::string& path, std::size_t name_max = no_name_limit);
// What a backup's name ends with.
inline const std::string backup_suffix = ".psdslim_backup";
// Whether a file name is one of the temporary names temporary_name_for gives this document.
bool is_temporary_name_for(const std::string& path, const std::string& name, std::size_t name_max = no_name_limit);
// Eight random characters of the kind a temporary name carries.
std::string random_part();

}  // namespace slim
