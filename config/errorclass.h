// The front end's error object: a code, a message and a detail text, thrown by the models and the
// configuration store and reported by the operation that started the work.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class Errorclass : public std::exception {
public:
    Errorclass(int32_t code, std::string message, std::string detail = {});

    int32_t code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::string& detail() const { return detail_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // The text of the error's message box: the string-table text of the code (or the system's message,
    // or "unknown error"), a line feed, then the error's own lines.
    std::string report() const;

private:
    int32_t code_;
    std::string message_;
    std::string detail_;
};

// Codes the front end and the configuration store raise.
namespace error_code {
inline constexpr int32_t file_not_found = 2;
inline constexpr int32_t not_connected = 0x6000;
inline constexpr int32_t cannot_open_emulator = 0x6001;
inline constexpr int32_t cannot_initialize_emulator = 0x6002;
inline constexpr int32_t cannot_communicate = 0x6003;
inline constexpr int32_t serial_write_fail = 0x6004;
inline constexpr int32_t target_chip_configuration = 24832;
inline constexpr int32_t invalid_workspace_file = 24833;
inline constexpr int32_t not_installed = 24834;
} // namespace error_code

// The string-table text for a code, or empty when the table has none.
std::string error_table_text(int32_t code);

// The operating system's message for a code, or empty when the system knows none.
std::string system_error_text(int32_t code);
