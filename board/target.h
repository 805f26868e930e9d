// The emulated target behind the protocol: Q8 CPU, memories, flash, programmer socket and the board's run
// state and options (interrupt, watchdog, freeze, oscillator), with the board status word they make up.
#pragma once

#include <cstdint>

#include "board/cpu.h"
#include "board/device_programmer.h"
#include "board/flash_store.h"
#include "board/target_memory.h"
#include "wire/status.h"

namespace q8board {

// Board status word bits.
inline constexpr std::uint32_t status_run_requested = wire::status_bit::started;
inline constexpr std::uint32_t status_running = wire::status_bit::running;
inline constexpr std::uint32_t status_personality_board = wire::status_bit::personality_fitted;
inline constexpr std::uint32_t status_trace_board = wire::status_bit::trace_fitted;
inline constexpr std::uint32_t status_oscillator_external = wire::status_bit::oscillator_external;
inline constexpr std::uint32_t status_freeze_enabled = wire::status_bit::freeze_enabled;
inline constexpr std::uint32_t status_watchdog_enabled = wire::status_bit::watchdog_enabled;
inline constexpr std::uint32_t status_interrupt_enabled = wire::status_bit::interrupt_enabled;

inline constexpr std::uint32_t internal_oscillator_hz = 12000000;

class Target {
public:
    Target();

    TargetMemory memory;
    Cpu cpu{memory};
    FlashStore flash;
    DeviceProgrammer programmer;

    bool running() const { return running_; }
    StopReason last_stop() const { return last_stop_; }
    std::uint32_t status_word() const;

    // Run: the target executes from PC; the instruction at PC runs even if it carries a breakpoint.
    void run();
    // Stop by the host; a running target stops with reason "host", a stopped one keeps its reason.
    void stop();
    // One instruction (a running target stops first).
    void step();
    // Executes while running, at most `cycles` cycles; returns the cycles it used.
    std::uint64_t execute(std::uint64_t cycles);

    // Target reset: registers to power-up values, stopped, status cleared. Memories stay.
    void reset();
    // IO registers to their power-up values (all zero) and the IO mask to all bits.
    void reset_io();
    // Loads the NANO and MICRO areas from the netlist parts in flash.
    void reload_netlist();

    // Board options set by the host.
    bool interrupt_enabled = false;
    bool watchdog_enabled = false;
    bool freeze_enabled = false;
    bool external_oscillator = false;
    std::uint32_t external_oscillator_hz = internal_oscillator_hz;
    std::uint32_t clock_hz() const {
        return external_oscillator ? external_oscillator_hz : internal_oscillator_hz;
    }

private:
    bool running_ = false;
    bool run_requested_ = false;
    bool first_after_run_ = false;
    StopReason last_stop_ = StopReason::none;
};

} // namespace q8board
