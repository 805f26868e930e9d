// The memory areas of the board as memory packets name them (the area code byte), their sizes, and where
// the host's shared record keeps each area's image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wire {

namespace area {
inline constexpr char program = 'A';
inline constexpr char breakpoint = 'B';
inline constexpr char data = 'C';
inline constexpr char fifo = 'D';
inline constexpr char nano = 'E';
inline constexpr char micro = 'F';
inline constexpr char io = 'G';
inline constexpr char m68k = 'H';
inline constexpr char programmer = 'I';
inline constexpr char iomask = 'J';
} // namespace area

// Bytes in each area the host reads and writes.
namespace area_size {
inline constexpr std::size_t program = 0x8000;
inline constexpr std::size_t breakpoint = 0x8000; // one byte per program address, non-zero: set
inline constexpr std::size_t data = 0x100;
inline constexpr std::size_t fifo = 0x800;
inline constexpr std::size_t io = 0x100;
inline constexpr std::size_t iomask = 0x100;
inline constexpr std::size_t programmer = 0x8000;
} // namespace area_size

// Offsets of the areas' images in the host's shared record.
namespace record_offset {
inline constexpr std::size_t program = 0x0000;
inline constexpr std::size_t data = 0x8000;
inline constexpr std::size_t fifo = 0x8100;
inline constexpr std::size_t breakpoint = 0x8900;
inline constexpr std::size_t io = 0x10900;
inline constexpr std::size_t iomask = 0x10A00;
inline constexpr std::size_t programmer = 0x10B00;
inline constexpr std::size_t end = programmer + area_size::programmer; // the image's size
} // namespace record_offset

} // namespace wire
