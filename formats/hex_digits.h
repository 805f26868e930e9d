// The hexadecimal digit rule of the program image files: how the text of a record becomes numbers and
// bytes. The memory-write packet uses the same rule for the data characters of a record.
#pragma once

#include <cstdint>
#include <string_view>

namespace cldb {

// '0'-'9' give 0-9, an upper-case letter its code minus 55 ('A' = 10), a lower-case letter its code
// minus 87 ('a' = 10); any other character gives 0. Letters past F give values above 15.
int hex_digit_value(char c);

// True for '0'-'9', 'A'-'F' and 'a'-'f' only.
bool is_hex_digit(char c);

// Two characters, most significant first, kept to 8 bits.
std::uint8_t hex_byte(char high, char low);

// The digits of the text, most significant first, by repeated multiplication by 16 (kept to 32 bits).
std::uint32_t hex_number(std::string_view digits);

// True when every character of the text is a hexadecimal digit.
bool all_hex_digits(std::string_view text);

} // namespace cldb
