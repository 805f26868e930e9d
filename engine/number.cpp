#include "engine/number.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace cldb {

std::int32_t read_number(const std::string& word) {
    // strtoll reads the same syntax as strtol; clamping it to 32 bits gives the 32-bit saturation.
    errno = 0;
    long long value = std::strtoll(word.c_str(), nullptr, 0);
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::uint8_t read_byte_argument(const std::string& word) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(read_number(word)) & 0xFF);
}

} // namespace cldb
