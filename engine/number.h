// How the command language reads numbers: like strtol with base 0, no errors, saturating to 32 bits.
#pragma once

#include <cstdint>
#include <string>

namespace cldb {

// "0x1F", "31" and "037" all give 31; a word without digits gives 0; out of range gives the largest or
// smallest 32-bit value.
std::int32_t read_number(const std::string& word);

// A byte-sized argument keeps the low 8 bits ("-1" gives 0xFF).
std::uint8_t read_byte_argument(const std::string& word);

} // namespace cldb
