#include "slim/process_file.h"

#include "documents/clean_document.h"
#include "base/failure.h"
#include "base/messages.h"
#include "slim/all_at_once.h"
#include "slim/rewrite.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <system_error>
#include <thread>

namespace slim {

namespace {

// Runs last whenever the function is left after the temporary file may exist: the temporary file
// goes, and a document that exists only under its backup name gets its name back.
class replacement_guard {
public:
    replacement_guard(file_layer& files, std::string path, std::string backup)
        : files_(files), path_(std::move(path)), backup_(std::move(backup)) {}
    ~replacement_guard() {
        if (done_) return;
        try {
            if (!temporary_.empty() && files_.exists(temporary_)) files_.remove(temporary_);
        } catch (...) {
        }
        try {
            if (files_.exists(backup_) && !files_.exists(path_)) files_.rename(backup_, path_);
        } catch (...) {
        }
    }
    void set_temporary(std::string temporary) { temporary_ = std::move(temporary); }
    // The replacement is complete: the temporary file has the document's name and the backup is
    // deleted, so there is nothing to look for.
    void dismiss() { done_ = true; }

private:
    file_layer& files_;
    std::string path_;
    std::string backup_;
    std::string temporary_;
    bool done_ = false;
};

// Work that runs on a thread of its own until wait(), or until it goes out of scope; where no
// thread can be started, it runs at once. The work is destroyed on the thread that ran it.
class background_work {
public:
    explicit background_work(std::function<void()> work) {
        if (!work) return;
        try {
            thread_ = std::thread([work = std::move(work)]() mutable {
                work();
                work = nullptr;
            });
        } catch (const std::exception&) {
            if (work) work();
        }
    }
    ~background_work() { wait(); }
    background_work(const background_work&) = delete;
    background_work& operator=(const background_work&) = delete;
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// The most folders flushed at the same time.
constexpr std::size_t most_flushing_at_once = 16;

}  // namespace

std::string random_part() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    static std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string out(8, ' ');
    for (char& c : out) c = alphabet[pick(generator)];
    return out;
}

namespace {

// Eight hexadecimal digits from a name (32-bit FNV-1a): fixed, so a shortened name is found again.
std::string name_digest(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    static const char digits[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, hash >>= 4) out[std::size_t(i)] = digits[hash & 0xf];
    return out;
}

// The first bytes of text, at most size, never cutting a UTF-8 character in two.
std::string utf8_prefix(const std::string& text, std::size_t size) {
    if (text.size() <= size) return text;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return text.substr(0, size);
}

std::string in_folder(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

// Extensions longer than this are taken as part of the stem when a name is shortened.
constexpr std::size_t longest_kept_extension = 16;

}  // namespace

std::string temporary_name_for(const std::string& path, const std::string& random, std::size_t name_max) {
    const std::string name = file_name_of(path);
    const auto dot = name.find_last_of('.');
    std::string stem = name;
    std::string extension;
    if (dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
        // The extension keeps its case: Poster.psd and Poster.PSD may stand side by side, and
        // each run must tell its own temporary files from the other's.
    }
    const std::string middle = ".psdslim_" + random;
    if (1 + stem.size() + middle.size() + extension.size() > name_max) {
        if (extension.size() > longest_kept_extension) {
            stem = name;
            extension.clear();
        }
        const std::size_t fixed = 1 + 9 + middle.size() + extension.size();  // dot, "~" + digest
        stem = utf8_prefix(stem, name_max > fixed ? name_max - fixed : 0) + "~" + name_digest(name);
    }
    return in_folder(folder_of(path), "." + stem + middle + extension);
}

std::string backup_name_for(const std::string& path, std::size_t name_max) {
    const std::string& suffix = backup_suffix;
    const std::string name = file_name_of(path);
    if (name.size() + suffix.size() <= name_max) return path + suffix;
    const std::size_t fixed = 9 + suffix.size();  // "~" + digest
    const std::string shortened = utf8_prefix(name, name_max > fixed ? name_max - fixed : 0) + "~" + name_digest(name);
    return in_folder(folder_of(path), shortened + suffix);
}

bool is_temporary_name_for(const std::string& path, const std::string& name, std::size_t name_max) {
    const std::string pattern = file_name_of(temporary_name_for(path, "________", name_max));
    if (name.size() != pattern.size()) return false;
    const std::size_t random_at = pattern.rfind(".psdslim_") + 9;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i >= random_at && i < random_at + 8) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            if (!(std::islower(c) || std::isdigit(c) || c == '_')) return false;
        } else if (name[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

namespace {

// The names in a folder that may be temporary files of its documents: every temporary name has
// ".psdslim_" in it.
std::vector<std::string> possible_temporaries_in(const std::string& folder, file_layer& files) {
    std::vector<std::string> names = files.names_in(folder);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name.find(".psdslim_") == std::string::npos; }),
                names.end());
    return names;
}

// A run that was ended from outside between the two renames leaves the document only under its
// backup name, and may leave a temporary file behind. Both are put right before the next attempt.
// `possible_temporaries` are the names in the document's folder that may be temporary files; a
// name that is gone by now is passed over. `named` tells that the document's own name was just
// found holding it (the claim was taken under that name), so there is nothing to rename back.
void recover_interrupted_run(const std::string& path, const std::string& backup, std::size_t name_max,
                             const std::vector<std::string>& possible_temporaries, bool named, file_layer& files,
                             const report_fn& report) {
    if (!named && !files.exists(path) && files.exists(backup)) {
        files.rename(backup, path);
        log_line(report, text_of(message::recovered, {file_name_of(path)}));
    }
    const std::string folder = folder_of(path);
    for (const std::string& name : possible_temporaries) {
        if (!is_temporary_name_for(path, name, name_max)) continue;
        // A run holds its temporary file from its creation on: one held now is a running
        // worker's live file, never a stray one. One that is gone already is nothing to do.
        const std::string stray = in_folder(folder, name);
        std::unique_ptr<file_lock> claim;
        try {
            claim = files.lock(stray);
        } catch (const std::exception&) {
            continue;
        }
        if (claim) files.remove(stray);
    }
}

// Claims the document for this run, under whichever name holds it: between the two renames of a
// run it exists only under the backup name, and that must not look like a free document. The
// claim comes before anything is touched, so a second run never tidies away the first one's
// files. `named` tells whether the claim was taken under the document's own name: when the claim
// returns, that name still holds the claimed file.
std::unique_ptr<file_lock> lock_document(const std::string& path, const std::string& backup, file_layer& files,
                                         bool& named) {
    for (int attempt = 0;; ++attempt) {
        // Asked under its own name first, where it nearly always is: only a name that holds
        // nothing sends the claim to the backup name.
        std::unique_ptr<file_lock> lock;
        try {
            named = true;
            try {
                lock = files.lock(path);
            } catch (const psd::io_error& e) {
                if (e.code() != std::errc::no_such_file_or_directory || !files.exists(backup)) throw;
                named = false;
                lock = files.lock(backup);
            }
        } catch (const psd::io_error&) {
            // It may have moved from one name to the other in between: look again.
            if (attempt < 3 && (files.exists(path) || files.exists(backup))) continue;
            throw;
        }
        if (!lock) throw failure(failure_kind::lock, text_of(message::reason_locked));
        return lock;
    }
}

// Documents whose replacement would take something from the user are refused before any work.
void refuse_unreplaceable(const std::string& path, file_layer& files) {
    switch (files.obstacle_to_replacing(path)) {
        case replace_obstacle::none:
            return;
        case replace_obstacle::read_only:
            throw failure(failure_kind::permission, text_of(message::reason_read_only));
        case replace_obstacle::hard_links:
            throw failure(failure_kind::link, text_of(message::reason_hard_links));
        case replace_obstacle::foreign_owner:
            throw failure(failure_kind::permission, text_of(message::reason_owner_not_kept));
    }
}

// Everything of the document's own that the new file must carry besides its bytes. Owner and
// attributes come first: a change of owner may clear permission bits.
void give_attributes(const std::string& path, const std::string& temporary, file_layer& files) {
    files.copy_owner_and_attributes(path, temporary);
    files.copy_permissions(path, temporary);
}

}  // namespace

// One document between its preparation and its swap: everything it holds, released in the
// reverse order of the members (the guard first, the document's own lock last).
struct replacement_batch::pending {
    // The document's cached contents being dropped (see add()): waited for last, once the swap
    // and the folder's flush are done, so that the drop goes on during them.
    std::unique_ptr<background_work> cache_drop;
    std::string path;
    std::string name;
    std::string folder;
    std::string backup;
    std::string temporary;
    report_fn report;
    std::uint64_t size_before = 0;
    clean_result cleaned;
    bool flushed = false;  // the new file was flushed on its own already
    std::unique_ptr<file_lock> lock;
    std::unique_ptr<document_hold> hold;
    std::unique_ptr<file_lock> temporary_lock;
    std::unique_ptr<replacement_guard> guard;
};

replacement_batch::replacement_batch(file_layer& files) : files_(files) {}

// Documents never committed are let go: each guard deletes its new file, and the document stays
// as it was. Their folders are let go after them, so that the guards still work in them.
replacement_batch::~replacement_batch() {
    pending_.clear();
    folders_.clear();
}

void replacement_batch::release_idle_folders() {
    for (auto& [folder, facts] : folders_) {
        if (!facts.hold) continue;
        const bool waiting = std::any_of(pending_.begin(), pending_.end(),
                                         [&, &folder = folder](const auto& p) { return p->folder == folder; });
        if (!waiting) facts.hold.reset();
    }
}

bool replacement_batch::add(const std::string& path, bool deep, const report_fn& report, process_result& result,
                            bool keep_dates) {
    auto job = std::make_unique<pending>();
    pending& p = *job;
    file_layer& files = files_;
    p.path = path;
    p.name = file_name_of(path);
    p.folder = folder_of(path);
    p.report = report;
    const std::string& name = p.name;
    // What the batch knows of a folder it is known once for all its documents there.
    folder_facts& facts = folders_[p.folder];
    if (!facts.hold) {
        // Every call on the document and its new file, backup and temporary names then looks up
        // only their names in the folder. A run over many folders whose documents have nothing to
        // remove keeps only so many open.
        constexpr std::size_t most_folders_held = 64;
        std::size_t held = 0;
        for (const auto& f : folders_) held += f.second.hold ? 1 : 0;
        if (held >= most_folders_held) release_idle_folders();
        facts.hold = files.hold_folder(p.folder);
    }
    if (facts.name_max == 0) facts.name_max = files.max_name_length(p.folder);
    const std::size_t name_max = facts.name_max;
    p.backup = backup_name_for(path, name_max);
    const std::string& backup = p.backup;

    // Held until the document is done with, after the clean-up of its guard has run.
    bool named = false;
    p.lock = lock_document(path, backup, files, named);
    // A folder is read once for all its documents in the batch: read again for each, a folder of
    // n documents would cost n times n names. What an earlier run left behind is there from the
    // start; the files this batch makes are never strays.
    if (!facts.listed) {
        facts.possible_temporaries = possible_temporaries_in(p.folder, files);
        facts.listed = true;
    }
    recover_interrupted_run(path, backup, name_max, facts.possible_temporaries, named, files, report);
    p.hold = files.hold_document(path);
    progress(report, 5, 100, text_of(message::step_read, {name}));
    // The format-specific part: reading, cleaning, writing and reading back.
    std::unique_ptr<rewrite> document = open_rewrite(path, name_max, files);
    p.size_before = document->size();
    const std::uint64_t size_before = p.size_before;

    progress(report, 15, 100, text_of(message::step_clean_metadata, {name}));
    p.cleaned = document->clean(deep, report);
    const clean_result& cleaned = p.cleaned;
    if (deep) progress(report, 60, 100, text_of(message::step_embedded_scanned, {name}));

    // A document with nothing to remove is not rewritten: a new file would only cost a copy and
    // a flush, and give synchronised folders a new version for nothing.
    if (cleaned.nothing_removed()) {
        // The document is whole under its name: a backup beside it is a run's that was ended
        // after its swap, as a run that replaces would find and remove it.
        if (files.exists(backup)) files.remove(backup);
        log_line(report, text_of(message::nothing_to_remove, {name}));
        progress(report, 100, 100, text_of(message::step_done, {name}));
        result = process_result();
        result.nothing_to_remove = true;
        result.bytes_before = static_cast<std::int64_t>(size_before);
        return false;
    }
    // Only a document that is to be replaced needs to be replaceable.
    refuse_unreplaceable(path, files);

    p.guard = std::make_unique<replacement_guard>(files, path, backup);
    for (int attempt = 0;; ++attempt) {
        const std::string candidate = temporary_name_for(path, random_part(), name_max);
        try {
            files.create_new(candidate);
        } catch (const psd::io_error& e) {
            // Another file holds the name: draw another one.
            if (e.code() == std::errc::file_exists && attempt < 100) continue;
            throw;
        }
        p.temporary = candidate;
        break;
    }
    const std::string& temporary = p.temporary;
    p.guard->set_temporary(temporary);
    // Once swapped in, the new file carries the document's name: it is claimed too, so that no
    // other run takes the document before this one has removed its backup.
    p.temporary_lock = files.lock(temporary);
    if (!p.temporary_lock) throw failure(failure_kind::lock, text_of(message::reason_locked));

    progress(report, 75, 100, text_of(message::step_write, {name}));
    {
        std::unique_ptr<output_file> out = files.open_output(temporary);
        document->write(*out);
        // The new file takes the document's owner, attributes, access list and permissions before
        // its flush, which makes them durable with its data: changed after it, they could be lost
        // in a power cut that keeps the new file under the document's name, leaving the document
        // with the temporary file's private mode and without its access list.
        give_attributes(path, temporary, files);
        // The modification time too, when it is kept: the flush then makes it durable as well.
        if (keep_dates) out->keep_times_of(path);
        // A large document's flush is long anyway and sharing it gains nothing: it is flushed on
        // its own, while the check reads what the system holds of both files (where the file
        // layer can, they go on at once). A small one's flush is left to commit(), shared with the
        // other documents of the batch. Nothing is swapped before the flush has succeeded.
        p.flushed = size_before >= large_file_bytes;
        if (p.flushed)
            out->start_commit();
        else
            out->close_unflushed();
        progress(report, 90, 100, text_of(message::step_verify, {name}));
        // Read back through the descriptor the new file was written with, where the system can name
        // it: what is checked is the very file written, and no folder of its path is looked up.
        document->verify(files.path_to_read(temporary));
        // Once the new file is checked, the document's cached contents are of no more use (where
        // the new file shares the document's blocks, it never had them; where it is a copy, they
        // were copied). The system would free them all when the backup's last descriptor closes,
        // at the end of the run, and a document an application has just saved can have a gigabyte
        // of them (on btrfs that alone takes a tenth of a second and more): they are dropped on a
        // thread of their own during the flush instead. Not earlier: the check is the last to read
        // the document, the stretches the new file does not share and what a container leaves to
        // read while the new file is flushed (a PNG's chunk headers), and a page dropped before it
        // is read would come from the disk. A small document's take no time to drop. The work
        // holds the document open by itself, so that it does not depend on names; it is waited
        // for when the document is done with, after its swap.
        const bool release = document->shares_bulk() || size_before >= large_file_bytes;
        document.reset();
        if (release) p.cache_drop = std::make_unique<background_work>(files.cache_release(path));
        if (p.flushed) out->finish_commit();
    }
    pending_.push_back(std::move(job));
    return true;
}

std::size_t replacement_batch::size() const { return pending_.size(); }

std::uint64_t replacement_batch::bytes() const {
    std::uint64_t total = 0;
    for (const auto& p : pending_) total += p->size_before;
    return total;
}

// Group commit. The order is what keeps every document whole at every instant, also across a
// power cut:
//  1. every new file is made durable, data and attributes, by one flush for them all (or flushes
//     issued together where the file system cannot do that) before any of them becomes visible;
//  2. each document is swapped through its backup (two renames), so that under its name there is
//     always either the original or a durable new file, and the original is never without a name;
//  3. each folder that had a swap is flushed once, which makes the new names durable;
//  4. only then are the backups deleted: until step 3 a power cut may bring back the old names,
//     and the backup is then what the next run renames back.
// A failure in a step fails the documents it concerns and no other; a document that fails before
// its swap is left as it was (its guard deletes its new file).
std::vector<replacement_batch::outcome> replacement_batch::commit() {
    std::vector<std::unique_ptr<pending>> batch = std::move(pending_);
    pending_.clear();
    std::vector<outcome> out(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) out[i].result.bytes_before = static_cast<std::int64_t>(batch[i]->size_before);
    const auto fail_one = [&](std::size_t i) {
        out[i].error = std::current_exception();
        batch[i].reset();  // the guard puts the document right
    };

    std::vector<std::string> unflushed;
    for (const auto& p : batch)
        if (!p->flushed) unflushed.push_back(p->temporary);
    try {
        files_.flush_files(unflushed);
    } catch (...) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (!batch[i]->flushed) fail_one(i);
    }

    std::vector<std::string> folders;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!batch[i]) continue;
        pending& p = *batch[i];
        try {
            // What was read must still be what the swap replaces: a document another program has
            // saved since is left as that program saved it.
            if (!files_.still_as_claimed(p.path)) throw failure(failure_kind::in_use, text_of(message::reason_in_use));
            if (files_.exists(p.backup)) files_.remove(p.backup);
            files_.rename(p.path, p.backup);
            try {
                files_.rename(p.temporary, p.path);
            } catch (...) {
                const std::exception_ptr first = std::current_exception();
                files_.rename(p.backup, p.path);  // a failure here propagates the restore's own error
                std::rethrow_exception(first);
            }
        } catch (...) {
            fail_one(i);
            continue;
        }
        if (std::find(folders.begin(), folders.end(), p.folder) == folders.end()) folders.push_back(p.folder);
    }

    // The folders' flushes are issued together: a disk (or a server) serves them at once, and
    // the waits overlap.
    std::vector<std::exception_ptr> folder_failures(folders.size());
    all_at_once(folders.size(), most_flushing_at_once, [&](std::size_t f) {
        try {
            files_.sync_folder(folders[f]);
        } catch (...) {
            folder_failures[f] = std::current_exception();
        }
    });
    for (std::size_t f = 0; f < folders.size(); ++f) {
        if (!folder_failures[f]) continue;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!batch[i] || batch[i]->folder != folders[f]) continue;
            out[i].error = folder_failures[f];
            batch[i].reset();  // the guard puts the document right
        }
    }

    std::vector<std::unique_ptr<pending>> replaced;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!batch[i]) continue;
        pending& p = *batch[i];
        try {
            files_.remove(p.backup);
            const std::uint64_t size_after = files_.size(p.path);
            const std::int64_t saved = static_cast<std::int64_t>(p.size_before) - static_cast<std::int64_t>(size_after);
            log_line(p.report, text_of(message::completed, {p.name, std::to_string(p.cleaned.removed),
                                                            std::to_string(p.cleaned.changed), std::to_string(saved)}));
            progress(p.report, 100, 100, text_of(message::step_done, {p.name}));
            out[i].result.bytes_saved = saved;
            out[i].result.modifications = p.cleaned.removed + p.cleaned.changed;
        } catch (...) {
            fail_one(i);
            continue;
        }
        p.guard->dismiss();  // nothing left to put right: both its names hold what they should
        p.guard.reset();
        replaced.push_back(std::move(batch[i]));
    }
    // Closing the last descriptor of a replaced document is what frees its blocks, and where the
    // file system discards freed blocks at once (ext4 mounted with -o discard) each close waits
    // for the disk, some milliseconds a document. Closed together, those waits overlap. Only the
    // replaced documents' own locks and holds are left to release, and the locks of their new
    // files, which are in place under the documents' names by now.
    constexpr std::size_t most_closing_at_once = 8;
    all_at_once(replaced.size(), most_closing_at_once, [&](std::size_t i) { replaced[i].reset(); });
    batch.clear();
    // No document waits any more: the folders are let go, and a later batch opens them again (a
    // folder renamed meanwhile is then found under its new name, or not at all).
    release_idle_folders();
    return out;
}

process_result process_file(const std::string& path, bool deep, const report_fn& report, file_layer& files,
                            bool keep_dates) {
    replacement_batch batch(files);
    process_result result;
    if (!batch.add(path, deep, report, result, keep_dates)) return result;
    std::vector<replacement_batch::outcome> outcomes = batch.commit();
    if (outcomes.front().error) std::rethrow_exception(outcomes.front().error);
    return outcomes.front().result;
}

}  // namespace slim
