/*
 * Turns the hexadecimal characters of image records into numbers. hex_digit_value accepts more
 * characters than is_hex_digit, so only text that passed the check gives digit values 0-15.
 */
#include "formats/hex_digits.h"

#include <algorithm>

namespace cldb {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 55;
    if (c >= 'a' && c <= 'z')
        return c - 87;
    return 0;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::uint8_t hex_byte(char high, char low) {
    return static_cast<std::uint8_t>(hex_digit_value(high) * 16 + hex_digit_value(low));
}

std::uint32_t hex_number(std::string_view digits) {
    std::uint32_t value = 0;
    // "1F" gives 1 * 16 + 15 = 31; nine or more digits wrap modulo 2^32.
    for (char c : digits)
        value = value * 16 + static_cast<std::uint32_t>(hex_digit_value(c));
    return value;
}

bool all_hex_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_hex_digit);
}

} // namespace cldb
