/*
 * Computes the module CRC with a 256-entry table built at compile time: shifting left, high bit
 * first, with no bit reversal and no final inversion.
 */
#include "formats/module_crc.h"

#include <array>

namespace cldb {

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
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

constexpr std::array<std::uint32_t, 256> crc_table = make_table();

} // namespace

// Each byte is XORed into the CRC's top byte to pick a table entry, and the CRC shifts left by 8;
// with count 0 the given crc comes back unchanged.
std::uint32_t module_crc(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc) {
    for (std::size_t index = 0; index < count; ++index) {
        crc = (crc << 8) ^ crc_table[((crc >> 24) ^ bytes[index]) & 0xFFu];
    }
    return crc;
}

} // namespace cldb
