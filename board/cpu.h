// The Q8 CPU core: executes the program area of the board's memories instruction by instruction,
// decoded through the opcode table, counting cycles and stopping at breakpoints, HALT and undefined opcodes.
#pragma once

#include <cstdint>

#include "board/target_memory.h"

namespace q8board {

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
};

} // namespace q8board
