// The 32-bit CRC that protects flash modules and the Module Control Table: polynomial 0x80010005, most
// significant bit first, starting value 0, no reflection and no final inversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace wire {

inline constexpr std::uint32_t module_crc_polynomial = 0x80010005u;

namespace detail {
constexpr std::array<std::uint32_t, 256> make_module_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t index = 0; index < 256; ++index) {
        std::uint32_t value = index << 24;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x80000000u) ? (value << 1) ^ module_crc_polynomial : value << 1;
        }
        table[index] = value;
    }
    return table;
}
inline constexpr std::array<std::uint32_t, 256> module_crc_table = make_module_crc_table();
} // namespace detail

// Continues `crc` over the bytes; start with 0. "123456789" gives 0x857610E9, no bytes give 0.
constexpr std::uint32_t module_crc(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    for (std::uint8_t byte : bytes) {
        crc = (crc << 8) ^ detail::module_crc_table[((crc >> 24) ^ byte) & 0xFFu];
    }
    return crc;
}

} // namespace wire
