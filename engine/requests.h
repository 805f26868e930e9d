// The typed requests the window sends to the engine: each builder yields the word list the command
// language makes of that command's line, so no command text is formatted by hand outside the console.
#pragma once

#include "engine/command_base.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cldb::requests {

// One command as the engine takes it.
using words = word_list;
// Several commands sent one after another, in order.
using batch = std::vector<words>;

// Appends every request of `more` to `to`.
void append(batch& to, const batch& more);

// --- Connection. The port and baud rate are the user's text and become words as the line
// "connect  PORT BAUD" always made them (runs of spaces separate words, a space at the end gives a last
// empty word), so an unusual name reaches the engine exactly as before.
words connect(std::string_view port, std::string_view baud_rate);
words disconnect();

// --- Running the target.
words run();
words stop();
words step();
words status();

// --- Debugging (the debugging words; each waits at most the engine's default 10 s for the target).
// While one of them waits, a posted "stop" waits behind it in the queue: the window stops it with
// cldbmain::abandon_exchange() (Abort), which ends the wait at once with the target stopped and the
// temporary breakpoint cleared. Stepping with step_into() (not step()) counts the status bar's
// instructions and cycles (memory_map::debug()).
// One instruction, counted for the status bar ("stepinto").
words step_into();
// A CALL runs to its return address, anything else is one step ("stepover").
words step_over();
// Runs until the current subroutine returns ("stepout").
words step_out();
// Runs until the target reaches the address ("runto 0x1f"); a user breakpoint on the way stops it.
words run_to(std::uint32_t address);
// Reads the program stack into the record's call stack (notify_call_stack), "callstack".
words call_stack();
// The status bar's counted instructions and cycles start again at 0 ("zerocounters").
words zero_counters();

// --- Registers: "reg", and "reg NAME 0xVALUE" (value in lower-case hex).
words reg();
words reg_write(std::string_view name, std::uint16_t value);
// Writes the edited register shadow to the board.
words lregwrite();

// --- Breakpoints: the address in lower-case hex ("break set 0x1f").
words break_set(std::uint32_t address);
words break_clear(std::uint32_t address);
// Clears every breakpoint the board holds.
words break_clear_all();
// The breakpoint area's byte at that address ("memory read breakpoint 0x1f 1").
words breakpoint_read(std::uint32_t address);

// --- Memory areas by the language's area name ("data", "program", ...); numbers in decimal.
words memory_read(std::string_view area, std::size_t first, std::size_t count);
words memory_lwrite(std::string_view area, std::size_t first, std::size_t count);
words memory_write(std::string_view area, std::size_t index, std::uint8_t value);

// --- Board maintenance and downloads; file names are taken as one word each, as they are.
words reset();
words resetio();
words resetemulator();
words version();
words header();
words pload(std::string_view file);

// --- The board's flash monitor.
enum class flash_kind { boot, firmware, usbcode, netlist, all };
words flash_status();
words flash_enable();
words flash_fwrite(flash_kind kind, std::string_view file);

} // namespace cldb::requests
