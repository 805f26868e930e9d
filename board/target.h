// The emulated target behind the protocol: Q8 CPU, memories, flash, programmer socket and the board's run
// state and options (interrupt, watchdog, freeze, oscillator), with the board status word they make up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/chip.h"
#include "board/cpu.h"
#include "board/device_programmer.h"
#include "board/flash_store.h"
#include "board/target_memory.h"
#include "wire/status.h"

namespace q8board {

// Where the board's own "X" "V" request may write a waveform file: nowhere (the default: whoever
// talks to the line cannot create files), a plain NAME.vcd in one folder, or any path (the in-process
// board, whose line is the debugger's own).
enum class WaveformFiles { none, named_in_folder, any_path };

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
    Chip chip{memory};
    FlashStore flash;
    DeviceProgrammer programmer;

    bool running() const { return running_; }
    StopReason last_stop() const { return last_stop_; }
    std::uint32_t status_word() const;

    // Run: the target executes from PC; the instruction at PC runs even if it carries a breakpoint.
    void run();
    // Stop by the host; a running target stops with reason "host", a stopped one keeps its reason.
    void stop();
    // One instruction (a running target stops first). With the interrupt option on, a pending interrupt
    // the CPU would take is entered instead (PC on its vector).
    void step();
    // Executes while running, at most `cycles` cycles, taking interrupts; returns the cycles it used.
    std::uint64_t execute(std::uint64_t cycles);
    // Target time passing while the target is stopped (the board does not call it with freeze on).
    void idle(std::uint64_t cycles);
    // Whether the last stop (or step) left PC on the vector of an interrupt just taken; which one.
    std::optional<int> stopped_at_interrupt_entry() const;
    // The interrupts taken and not returned from, innermost last.
    const std::vector<q8isa::InterruptFrame>& interrupt_frames() const { return frames_; }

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
    WaveformFiles waveform_files = WaveformFiles::none;
    std::string waveform_folder; // for named_in_folder
    std::uint32_t clock_hz() const {
        return external_oscillator ? external_oscillator_hz : internal_oscillator_hz;
    }

private:
    // One CPU slice with the chip's time following it.
    StopReason run_slice(std::uint64_t budget, bool ignore_first_breakpoint);
    void enter_interrupt();
    void take_chip_reset();
    // Drops the interrupt frames a return (or a stack pointer moved below them) has left.
    void prune_frames();

    bool running_ = false;
    bool run_requested_ = false;
    bool first_after_run_ = false;
    StopReason last_stop_ = StopReason::none;
    std::vector<q8isa::InterruptFrame> frames_;
    std::uint64_t entry_cycles_ = UINT64_MAX; // the CPU's cycle count right after the last interrupt entry
};

} // namespace q8board
