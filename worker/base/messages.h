// Every text the worker writes for the window program to show: LOG messages, PROGRESS texts, the
// ERROR message and the reasons inside failure messages. The window recognises each one and shows
// it in the user's language, so a text changed here must change in the window's table of message
// forms as well (a test compares the two).
#pragma once

#include <string>
#include <vector>

namespace slim {

enum class message {
    // Log lines of one document.
    completed,  // name, metadata items removed, embedded objects changed, bytes saved
    failed,     // name, failure kind, reason
    recovered,  // name
    nothing_to_remove,  // name
    xmp_kept,
    embedded_scanned,  // nesting level, layer name
    embedded_cleaned,  // layer name, bytes saved
    embedded_skipped,  // layer name, reason
    // Progress steps of one document.
    step_read,
    step_clean_metadata,
    step_embedded_scanned,
    step_write,
    step_verify,
    step_done,
    step_failed,
    // The job as a whole.
    nothing_to_do,
    // Reasons inside failure messages.
    reason_structure_changed,
    reason_embedded_structure_changed,  // layer name
    reason_linked_entry_unreadable,     // the reader's fault
    reason_locked,
    reason_read_only,
    reason_hard_links,
    reason_owner_not_kept,
    reason_in_use,
    reason_read_only_attribute,
    reason_too_deep,  // the depth limit
    reason_no_memory,
    reason_unknown,
};

struct message_row {
    message id;
    const char* name;     // the name of the same form in the window's table
    const char* pattern;  // the text with %1, %2, ... where the values go
    bool recognised;      // false: the window shows the text as it is, in every language
};

// Every row, one per message.
const std::vector<message_row>& message_table();

// The message's text with %1 as values[0] and so on, filled in one pass (a value that itself
// holds "%2" is not filled again).
std::string text_of(message id, const std::vector<std::string>& values = {});

}  // namespace slim
