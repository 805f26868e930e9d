// The CPU's breakpoint map: one byte per program address, where a non-zero byte stops the CPU before
// the instruction there. The host reads and writes the same bytes as memory area 'B'.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wire/areas.h"

namespace q8board {

inline constexpr std::size_t breakpoint_size = wire::area_size::breakpoint;

class BreakpointMap {
public:
    // Whether a breakpoint is set at `address`; addresses past the map have none.
    bool at(std::uint32_t address) const { return address < bytes_.size() && bytes_[address] != 0; }
    // Sets (byte 1) or clears (byte 0) the breakpoint at `address`; false, and nothing changed, past
    // the map.
    bool set(std::uint32_t address, bool on) {
        if (address >= bytes_.size()) {
            return false;
        }
        bytes_[address] = on ? 1 : 0;
        return true;
    }
    void clear() { bytes_.fill(0); }
    static constexpr std::size_t size() { return breakpoint_size; }

    // The bytes as the host sees them through memory packets: any value it writes reads back as is.
    std::span<std::uint8_t> bytes() { return bytes_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    bool operator==(const BreakpointMap&) const = default;

private:
    std::array<std::uint8_t, breakpoint_size> bytes_{};
};

} // namespace q8board
