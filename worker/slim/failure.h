// A failure while slimming one document: a short identifier of its kind and a message.
#pragma once

#include <stdexcept>
#include <string>

namespace slim {

class failure : public std::runtime_error {
public:
    failure(std::string kind, const std::string& message)
        : std::runtime_error(message), kind_(std::move(kind)) {}
    const std::string& kind() const { return kind_; }

private:
    std::string kind_;
};

// Turns whatever a document step threw into a failure with a kind and a message.
failure describe_failure(std::exception_ptr error);

}  // namespace slim
