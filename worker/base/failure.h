// A failure while slimming one document: its kind and a message.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace slim {

enum class failure_kind {
    io,          // the system refused a file operation
    format,      // the document (or an entry inside it) cannot be read
    verify,      // the rewritten document does not match the original's structure
    depth,       // embedded documents nested too deep
    memory,      // not enough memory
    lock,        // another process is working on the document
    permission,  // the document is read-only, or its owner cannot be kept
    link,        // the document has other hard links
    in_use,      // another program holds the document without sharing (Windows) or saved it meanwhile
    read_only,   // the document has the read-only attribute (Windows)
    other,       // anything else
};

// The kind as the failure message names it ("IOError", "FormatError", ...).
const char* failure_kind_name(failure_kind kind);

class failure : public std::runtime_error {
public:
    failure(failure_kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    failure_kind kind() const { return kind_; }
    const char* kind_name() const { return failure_kind_name(kind_); }

private:
    failure_kind kind_;
};

// Turns whatever a document step threw into a failure with a kind and a message.
failure describe_failure(std::exception_ptr error);

}  // namespace slim
