// The 32-bit CRC that protects flash modules and the Module Control Table: polynomial 0x80010005,
// most significant bit first, starting value 0, no reflection and no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cldb {

inline constexpr std::uint32_t module_crc_polynomial = 0x80010005u;

// Continues `crc` over the bytes; start with 0. "123456789" gives 0x857610E9, no bytes give 0.
std::uint32_t module_crc(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0);

} // namespace cldb
