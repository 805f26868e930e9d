// The board status word that the status request returns: run state, fitted boards, options, and in the
// low byte why the target last stopped.
#pragma once

#include <cstdint>

namespace wire {

namespace status_bit {
inline constexpr std::uint32_t started = 0x10000000; // set by run, cleared by stop, step and resets
inline constexpr std::uint32_t running = 0x800000;   // the target is executing
inline constexpr std::uint32_t personality_fitted = 0x40000;
inline constexpr std::uint32_t trace_fitted = 0x20000;
inline constexpr std::uint32_t oscillator_external = 0x800;
inline constexpr std::uint32_t freeze_enabled = 0x400;
inline constexpr std::uint32_t watchdog_enabled = 0x200;
inline constexpr std::uint32_t interrupt_enabled = 0x100;
inline constexpr std::uint32_t stop_reason_mask = 0xFF;
} // namespace status_bit

// The low byte of the status word.
namespace stop {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t breakpoint = 1;
inline constexpr std::uint8_t halt = 2;
inline constexpr std::uint8_t undefined_opcode = 3;
inline constexpr std::uint8_t by_host = 4;
} // namespace stop

// Where a target stopped by a HALT stands: the HALT itself, the byte before the PC (fetch advances only
// the PC's low byte, so it wraps within the page). -1 when the status word names another stop or a run.
// The board's PC stays past the HALT; views mark this address as "stopped at HALT".
constexpr int halt_address(std::uint32_t status_word, std::uint16_t pc) {
    if ((status_word & status_bit::running) != 0 ||
        (status_word & status_bit::stop_reason_mask) != stop::halt) {
        return -1;
    }
    return static_cast<int>((pc & 0x3F00) | ((pc - 1) & 0xFF));
}

} // namespace wire
