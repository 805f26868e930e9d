// The engine's exception: a command that cannot go on throws it, and the dispatcher skips the rest of
// the command. File readers below the engine throw it too, with the message the user is shown.
#pragma once

#include <exception>
#include <string>

namespace cldb {

class CldbException : public std::exception {
public:
    CldbException() = default;
    explicit CldbException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_ = "cldb command line debugger error";
};

} // namespace cldb
