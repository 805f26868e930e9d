// The board's memories as the host sees them through memory packets, one per area code, and the
// registers of the Q8 CPU that runs in them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "board/breakpoint_map.h"
#include "wire/areas.h"
#include "wire/register_record.h"
#include "wire/status.h"

namespace q8board {

// Area codes of the memory packets.
enum class AreaCode : char {
    program = wire::area::program,
    breakpoint = wire::area::breakpoint,
    data = wire::area::data,
    fifo = wire::area::fifo,
    nano = wire::area::nano,
    micro = wire::area::micro,
    io = wire::area::io,
    m68k = wire::area::m68k,
    programmer = wire::area::programmer,
    iomask = wire::area::iomask,
};

inline constexpr std::size_t program_size = wire::area_size::program;
inline constexpr std::size_t data_size = wire::area_size::data;
inline constexpr std::size_t fifo_size = wire::area_size::fifo;
inline constexpr std::size_t io_size = wire::area_size::io;
inline constexpr std::size_t iomask_size = wire::area_size::iomask;
inline constexpr std::size_t programmer_size = wire::area_size::programmer;
inline constexpr std::size_t nano_size = 0x400;   // the NANO netlist part as loaded
inline constexpr std::size_t micro_size = 0x900;  // the MICRO netlist part as loaded
inline constexpr std::size_t m68k_size = 0x10000; // the board processor's working RAM

// One member per area; area() finds them by code.
struct TargetMemory {
    std::array<std::uint8_t, program_size> program{};
    BreakpointMap breakpoints;
    std::array<std::uint8_t, data_size> data{};
    std::array<std::uint8_t, fifo_size> fifo{};
    std::array<std::uint8_t, io_size> io{};
    std::array<std::uint8_t, iomask_size> iomask{}; // bits of each IO register that target writes change
    std::array<std::uint8_t, programmer_size> programmer{};
    std::array<std::uint8_t, nano_size> nano{};
    std::array<std::uint8_t, micro_size> micro{};
    std::array<std::uint8_t, m68k_size> m68k{};

    TargetMemory() {
        iomask.fill(0xFF);
        programmer.fill(0xFF); // an erased buffer
        nano.fill(0xFF);
        micro.fill(0xFF);
    }

    // The bytes of an area, or an empty span for a code that names no area.
    std::span<std::uint8_t> area(char code);
    std::span<const std::uint8_t> area(char code) const;
};

// Name of an area ("program", "data", ...) or an empty view for an unknown code.
std::string_view area_name(char code);

// The CPU's registers. PC is 14 bits; B is kept for the host and has no effect on execution.
struct Registers {
    std::uint8_t a = 0;
    std::uint8_t x = 0;
    std::uint8_t b = 0;
    std::uint8_t psp = 0;
    std::uint8_t dsp = 0;
    std::uint16_t pc = 0;
    bool carry = false;
    bool zero = false;
    bool interrupts_enabled = false;

    // The 16-bit PC field of the register record: PC in bits 0-13, Z in bit 14, C in bit 15.
    std::uint16_t pc_field() const { return wire::make_pc_field(pc, zero, carry); }
    void set_pc_field(std::uint16_t field) {
        pc = field & wire::pc_address_mask;
        zero = (field & wire::pc_zero_flag) != 0;
        carry = (field & wire::pc_carry_flag) != 0;
    }
    bool operator==(const Registers&) const = default;
};

// Why the target last stopped; the low byte of the board status word.
enum class StopReason : std::uint8_t {
    none = wire::stop::none,
    breakpoint = wire::stop::breakpoint,
    halt = wire::stop::halt,
    undefined_opcode = wire::stop::undefined_opcode,
    host = wire::stop::by_host,
};

} // namespace q8board
