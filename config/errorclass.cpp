#include "config/errorclass.h"

#include <cstring>
#include <system_error>

Errorclass::Errorclass(int32_t code, std::string message, std::string detail)
    : code_(code), message_(std::move(message)), detail_(std::move(detail)) {}

std::string error_table_text(int32_t code) {
    switch (code) {
    case error_code::not_connected:
        return "Emulator not connected run Run->Connect";
    case error_code::cannot_open_emulator:
        return "Cant open emulator ";
    case error_code::cannot_initialize_emulator:
        return "Cant initialize emulator";
    case error_code::cannot_communicate:
        return "Cant Communicate with emulator";
    case error_code::serial_write_fail:
        return "Serial Write Fail";
    case error_code::target_chip_configuration:
        return "Target Chip Configuration";
    case error_code::invalid_workspace_file:
        return "Invalid Workspace File";
    case error_code::not_installed:
        return "Nimbrel has not been installed correctly, please reinstall";
    default:
        return {};
    }
}

std::string system_error_text(int32_t code) {
    // Only the range of the C library's error numbers has system texts; the rest would read
    // "Unknown error NNN", which says nothing.
    if (code <= 0 || code > 4095)
        return {};
    std::string text = std::generic_category().message(code);
    if (text.rfind("Unknown error", 0) == 0)
        return {};
    return text;
}

namespace {

// The error's text is used as a format with the system's message as its one argument. Only "%s" is
// substituted (a file name holding other "%" sequences is shown as it is, never read as a format).
std::string format_with(const std::string& text, const std::string& argument) {
    std::string result;
    bool substituted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!substituted && text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            result += argument;
            substituted = true;
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

std::string Errorclass::report() const {
    const std::string system_text = system_error_text(code_);
    std::string text = error_table_text(code_);
    if (text.empty())
        text = system_text.empty() ? "unknown error" : system_text;
    text += "\n";
    if (message_.empty())
        text += "Error " + std::to_string(code_) + "\n " + system_text + "\n";
    else
        text += format_with(message_, system_text);
    // The detail (a path, for example) says which file failed; it gets a line of its own.
    if (!detail_.empty())
        text += "\n" + detail_;
    return text;
}
