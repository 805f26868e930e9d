// The board's flash monitor: seven one-byte commands, each accepted request answered with its own code
// first; a refused one with `refused` and a reason.
#pragma once

#include <cstdint>

namespace wire {

namespace monitor {
inline constexpr std::uint8_t status = 0x01;
inline constexpr std::uint8_t dump = 0x02;
inline constexpr std::uint8_t program = 0x03;
inline constexpr std::uint8_t go_to = 0x04;
inline constexpr std::uint8_t baud = 0x05;
inline constexpr std::uint8_t crc = 0x06;
inline constexpr std::uint8_t enable = 0x07;
inline constexpr std::uint8_t refused = 0x15;

// The status reply: the status code, then four bytes.
inline constexpr std::uint8_t ready_bit = 0x80;   // byte 1: the monitor answers
inline constexpr std::uint8_t enabled_bit = 0x40; // byte 1: the boot range is writable
inline constexpr std::uint8_t busy_bit = 0x01;    // byte 4: a page program is running
} // namespace monitor

} // namespace wire
