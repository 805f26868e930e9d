// Small pieces of the command language several command groups share: the words a stop reason is shown
// with, and the check of a plain decimal word (a time limit in seconds).
#pragma once

#include <cstdint>
#include <string>

namespace cldb {

// "breakpoint", "HALT", "undefined opcode", "stopped" or "no stop reason".
const char* stop_reason_text(std::uint32_t reason);

// True for one to nine decimal digits and nothing else.
bool is_whole_number(const std::string& word);

} // namespace cldb
