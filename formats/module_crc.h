// The 32-bit CRC that protects flash modules and the Module Control Table (wire/module_crc.h), over a
// buffer given as pointer and count.
#pragma once

#include "wire/module_crc.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cldb {

using wire::module_crc_polynomial;

// Continues `crc` over the bytes; start with 0. "123456789" gives 0x857610E9, no bytes give 0.
inline std::uint32_t module_crc(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0) {
    return wire::module_crc(std::span(bytes, count), crc);
}

} // namespace cldb
