// The debugger's own use of the board for stepping and checks: registers, memory and breakpoint bytes
// read fresh, one step, and a run to a temporary breakpoint that leaves the user's breakpoints exactly
// as they were. Built only from the board's run, step, stop, status, register and breakpoint requests.
#pragma once

#include "engine/command_base.h"
#include "engine/engine_context.h"
#include "isa/chip_snapshot.h"
#include "isa/instruction.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cldb {

// The register record decoded by wire::decode_registers, PC without the flags its field carries.
struct target_registers {
    std::uint8_t a = 0, b = 0, x = 0, dsp = 0, psp = 0;
    std::uint16_t pc = 0;
    bool zero = false, carry = false;
};

// How a run the debugger started ended.
struct run_outcome {
    enum class ending { stopped, timed_out } how = ending::stopped;
    target_registers registers;
    std::uint8_t stop_reason = 0; // the status word's low byte
};

// A failed exchange: what the command prints ("no complete reply from the board").
class target_failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class target_control {
public:
    // `status` is the "status" command, which keeps the record's board status word.
    target_control(engine_context& context, command_base& status);

    // Each throws target_failure when the board's reply is missing or refused, serial_exception when
    // the line fails or the user aborts.
    // The registers: the record's when they are the board's now (the last step or stop left them and
    // nothing was sent since), else read.
    target_registers registers();
    std::vector<std::uint8_t> read(char area_code, std::uint32_t address, std::uint32_t count);
    // The instruction at PC, fetched as the CPU does (the operand from the same page).
    q8isa::instruction instruction_at(std::uint16_t address);
    // Steps `stepped`, the instruction at PC. The step's reply carries the registers, not the status
    // word: the record's run bits and stop reason are brought up to date from what the instruction does
    // (stopped, not started, no stop reason); the word is read only after a HALT or an undefined
    // opcode, whose stop reason the board keeps. So after a debugging word's step the record's run
    // state is current.
    target_registers step(const q8isa::instruction& stepped);
    void stop();
    std::uint32_t status_word();

    // Runs the target until it stops by itself, with a temporary breakpoint at `address` unless the
    // user has one there; the temporary one is cleared however the run ends (a time-out stops the
    // target first; an Abort clears it before the abort is passed on).
    run_outcome run_to(std::uint16_t address, std::int64_t limit_ms);

    // The simulated board reports cycles; a real board does not.
    bool on_simulated_board() const;

private:
    bool breakpoint_set_at(std::uint16_t address);
    void set_breakpoint(std::uint16_t address, bool on);
    // The stop reason once the target stopped by itself, or stopped after `limit_ms` (registers not read).
    run_outcome wait_until_stopped(std::int64_t limit_ms);
    // Reads the registers of a target known to be stopped; they stay current until the next frame.
    target_registers registers_of_stopped_target();

    engine_context& context_;
    command_base& status_;
    std::array<std::uint8_t, 300> reply_{};
};

target_registers decode_register_record(const std::uint8_t* record);

// Ends the console's line when an old command's result line left it open, so a debugging word's
// output starts a line of its own (nothing in gui mode, where results are not printed).
void start_line(engine_context& context);

// One call-stack entry as the program stack holds it: RAM[at] bits 0-7, RAM[at+1] bits 8-13.
std::uint16_t return_address_at(const std::vector<std::uint8_t>& ram, std::uint8_t at);

// The return addresses from PSP down to `base`, innermost first; the walk ends early at an entry that
// does not follow a CALL (what lies below a stack the program never set up). `opcode_at` gives a
// program byte: only the byte before each return address is looked at, so a real board is asked for
// a few bytes, not the whole program memory. Entries the simulated board names as interrupt frames are
// frames too, marked with their source.
std::vector<call_frame> walk_call_stack(const std::vector<std::uint8_t>& ram, std::uint8_t psp,
                                        std::uint8_t base,
                                        const std::function<std::uint8_t(std::uint16_t)>& opcode_at,
                                        const std::vector<q8isa::InterruptFrame>& interrupts = {});

} // namespace cldb
