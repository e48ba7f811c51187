// Every text the command line shows a person, in the five languages the programs speak. The
// keys of the JSON records and the failure kinds are never translated; they are not in here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class language { en, zh_cn, zh_tw, ja, ko };

enum class text {
    usage,  // the synopsis lines
    help,   // the rest of --help
    unknown_option,  // option
    missing_value,   // option
    bad_jobs,        // value
    no_path,
    unknown_command,  // word
    job_with_others,
    // One line per document.
    line_done,       // path, saved
    line_unchanged,  // path, saved
    line_failed,     // path, reason, kind
    line_removable,  // path, removable, then the counts of ancestors, history entries, embedded documents
    line_clean,      // path
    // Counts with their nouns, through tr_count.
    count_ancestors,
    count_history_entries,
    count_embedded,
    count_documents,
    // Refusals of a path given on the command line.
    not_found,
    not_a_document,
    no_documents,
    folder_unreadable,  // system reason
    // The closing summary.
    summary,      // slimmed, unchanged, failed, saved
    scan_summary,  // with something to remove, clean, failed, removable in total
    interrupted,   // the count of documents not processed
    stopping,
    // A document whose worker process ended without its result (--jobs).
    child_not_started,      // system reason
    child_ended,            // exit code
    child_ended_by_signal,  // signal number
    // The worker's reasons, shown in the person's language (matched against its own texts).
    reason_structure_changed,
    reason_embedded_structure_changed,  // layer
    reason_linked_entry_unreadable,     // detail
    reason_locked,
    reason_read_only,
    reason_hard_links,
    reason_owner_not_kept,
    reason_in_use,
    reason_read_only_attribute,
};

// The language of the system's user interface: LC_ALL, LC_MESSAGES, then LANG on POSIX (the
// first that is set), the user's UI language on Windows; English for any other language.
language system_language();
// The language a locale name such as "zh_TW.UTF-8", "ja_JP" or "C" stands for.
language language_of_locale(const std::string& name);

// The text in the language, with %1 as values[0] and so on, filled in one pass.
std::string tr(language lang, text id, const std::vector<std::string>& values = {});

// A count_ text for n, in the singular where the language has one and n is 1.
std::string tr_count(language lang, text id, std::int64_t n);

// A worker reason (slim's own text) in the language; any other text as it is.
std::string translated_reason(language lang, const std::string& reason);

}  // namespace cli
