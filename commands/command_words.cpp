/*
 * Supplies the shared words for stop reasons and the check for a plain decimal word.
 */
#include "commands/command_words.h"

#include "base/protocol.h"

#include <algorithm>

namespace cldb {

const char* stop_reason_text(std::uint32_t reason) {
    switch (reason) {
    case stop_breakpoint:
        return "breakpoint";
    case stop_halt:
        return "HALT";
    case stop_undefined_opcode:
        return "undefined opcode";
    case stop_by_host:
        return "stopped";
    default:
        // Any reason outside the four known values, including zero, gets this text.
        return "no stop reason";
    }
}

bool is_whole_number(const std::string& word) {
    // At most nine digits keeps the value at or below 999999999, which fits a 32-bit signed
    // integer.
    return !word.empty() && word.size() <= 9 &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace cldb
