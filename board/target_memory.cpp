// Area lookup by code.
#include "board/target_memory.h"

namespace q8board {

// Maps a packet's area code to the member that holds it. The breakpoint code goes through the
// BreakpointMap's byte view; every other code gets a plain array. A code outside the enum falls
// past the switch and gets an empty span, so callers can test size() to reject it.
std::span<std::uint8_t> TargetMemory::area(char code) {
    switch (static_cast<AreaCode>(code)) {
    case AreaCode::program:
        return program;
    case AreaCode::breakpoint:
        return breakpoints.bytes();
    case AreaCode::data:
        return data;
    case AreaCode::fifo:
        return fifo;
    case AreaCode::nano:
        return nano;
    case AreaCode::micro:
        return micro;
    case AreaCode::io:
        return io;
    case AreaCode::m68k:
        return m68k;
    case AreaCode::programmer:
        return programmer;
    case AreaCode::iomask:
        return iomask;
    }
    return {};
}

// Reuses the non-const lookup by casting constness away, and narrows the returned span back to
// const bytes.
std::span<const std::uint8_t> TargetMemory::area(char code) const {
    return const_cast<TargetMemory*>(this)->area(code);
}

// Covers the same codes as area(). An unknown code gives an empty view, so an empty name and an
// empty span both mean the code names no area.
std::string_view area_name(char code) {
    switch (static_cast<AreaCode>(code)) {
    case AreaCode::program:
        return "program";
    case AreaCode::breakpoint:
        return "breakpoint";
    case AreaCode::data:
        return "data";
    case AreaCode::fifo:
        return "fifo";
    case AreaCode::nano:
        return "nano";
    case AreaCode::micro:
        return "micro";
    case AreaCode::io:
        return "io";
    case AreaCode::m68k:
        return "m68k";
    case AreaCode::programmer:
        return "programmer";
    case AreaCode::iomask:
        return "iomask";
    }
    return {};
}

} // namespace q8board
