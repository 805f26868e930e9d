// The debugging part of the shared record: the program's symbol table, the call stack last read from
// the target, and the counters of the status bar. The engine thread writes it, any thread reads it.
#pragma once

#include "engine/symbol_table.h"
#include "engine/trap_book.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace cldb {

// One entry of the call stack: the return address a CALL left on the program stack, and where in RAM.
struct call_frame {
    std::uint16_t return_address = 0;
    std::uint8_t stack_address = 0; // RAM address of the entry's low byte
    int interrupt_source = -1;      // an interrupt's entry (q8isa::interrupt_source_name), not a CALL's
};

class debug_state {
public:
    // The current symbol table; never null (an empty table when no program brought one).
    std::shared_ptr<const symbol_table> symbols() const;
    void set_symbols(std::shared_ptr<const symbol_table> table);

    // The user's breakpoints as set (lines, labels, addresses with conditions): a copy for readers; the
    // engine thread changes them through edit_traps.
    trap_book traps() const;
    void edit_traps(const std::function<void(trap_book&)>& change);

    // Return addresses, innermost first.
    std::vector<call_frame> call_stack() const;
    void set_call_stack(std::vector<call_frame> frames);

    // The program stack's base: the PSP value the program set up (seen at its first step or run), or
    // nothing when the chip's start value counts.
    std::optional<std::uint8_t> stack_base() const;
    void set_stack_base(std::optional<std::uint8_t> base);

    // Since the last run, reset or "zerocounters": instructions executed by the debugging words and on
    // the simulated board the cycles they took. A step counts its instruction by the instruction table;
    // a run the debugging words start (stepover of a CALL, stepout, runto) counts what the simulated
    // board's CPU executed meanwhile. cycles_known() is false on a real board, which cannot count a
    // run: there those runs start both again at 0, as "run" always does. The old single "step" does not
    // count.
    std::uint64_t instructions_stepped() const { return instructions_stepped_; }
    std::uint64_t cycles_executed() const { return cycles_executed_; }
    bool cycles_known() const { return cycles_known_; }
    void reset_counters(bool cycles_known);
    void count_step(std::uint64_t cycles, bool cycles_known);
    // A run the simulated board counted: its instructions and cycles.
    void count_run(std::uint64_t instructions, std::uint64_t cycles);

    // Expectations checked in this session ("expect"), for the console's summary line.
    std::uint64_t expectations_passed() const { return expectations_passed_; }
    std::uint64_t expectations_failed() const { return expectations_failed_; }
    void count_expectation(bool passed) { ++(passed ? expectations_passed_ : expectations_failed_); }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const symbol_table> symbols_ = std::make_shared<const symbol_table>();
    trap_book traps_;
    std::vector<call_frame> call_stack_;
    std::optional<std::uint8_t> stack_base_;
    std::atomic<std::uint64_t> instructions_stepped_{0};
    std::atomic<std::uint64_t> cycles_executed_{0};
    std::atomic<bool> cycles_known_{false};
    std::atomic<std::uint64_t> expectations_passed_{0};
    std::atomic<std::uint64_t> expectations_failed_{0};
};

} // namespace cldb
