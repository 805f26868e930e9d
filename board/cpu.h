// The Q8 CPU core: executes the program area of the board's memories instruction by instruction,
// decoded through the opcode table, counting cycles and stopping at breakpoints, HALT and undefined opcodes.
#pragma once

#include <cstdint>

#include "board/target_memory.h"

namespace q8board {

// The chip's registers behind IO addresses that are more than storage (ports, timer, watchdog, interrupt
// enables). The CPU calls it only for the addresses its hook table marks; `cycle` is the CPU's cycle count
// at the end of the instruction.
class IoBus {
public:
    virtual ~IoBus() = default;
    virtual std::uint8_t read(std::uint8_t address, std::uint64_t cycle) = 0;
    // After the (masked) store of a target write into the IO register.
    virtual void written(std::uint8_t address, std::uint64_t cycle) = 0;
};

// Hook table bits, one byte per IO address.
inline constexpr std::uint8_t io_hook_read = 1;
inline constexpr std::uint8_t io_hook_write = 2;

class Cpu {
public:
    explicit Cpu(TargetMemory& memory);

    Registers& registers() { return registers_; }
    const Registers& registers() const { return registers_; }

    // Cycles and instructions executed since the last reset.
    std::uint64_t cycles() const { return cycles_; }
    std::uint64_t instructions() const { return instructions_; }

    // Power-up state of the registers; clears the counters. Memories are left alone.
    void reset();
    // Power-up state of the registers only (a reset by the chip itself); the counters go on.
    void reset_registers() { registers_ = Registers{}; }
    // Cycles spent outside instructions (taking an interrupt).
    void add_cycles(std::uint64_t cycles) { cycles_ += cycles; }

    // Routes the IO addresses `hooks` marks (256 bytes, io_hook_read / io_hook_write) through `bus`.
    // With a bus attached, run() also returns early, after the instruction, when a hooked write, EI, RETI
    // or IPRET may have made an interrupt due: the caller looks at the interrupts and runs on.
    void attach(IoBus* bus, const std::uint8_t* hooks);

    // Executes instructions until at least `cycle_budget` cycles have passed or the target stops.
    // Returns why it stopped, StopReason::none when the budget ran out. With `ignore_first_breakpoint`
    // the instruction at PC executes even when it carries a breakpoint (as after run and step).
    StopReason run(std::uint64_t cycle_budget, bool ignore_first_breakpoint);

    // Executes exactly one instruction, ignoring its breakpoint. Returns halt or undefined_opcode when
    // that instruction stopped the target, otherwise none.
    StopReason step() { return run(1, true); }

private:
    TargetMemory& memory_;
    Registers registers_;
    std::uint64_t cycles_ = 0;
    std::uint64_t instructions_ = 0;
    IoBus* bus_ = nullptr;
    const std::uint8_t* hooks_;
};

} // namespace q8board
