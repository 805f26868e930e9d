// The host's side of the user's breakpoints: keeps the board's breakpoint bytes on the addresses the
// breakpoints resolve to, and after a stop at one decides whether the stop stands (condition, hit rule,
// logpoint), going on silently when it does not.
#pragma once

#include "engine/engine_context.h"
#include "engine/trap_book.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cldb {

// What a stop at a breakpoint comes to.
enum class trap_verdict {
    stop,  // a breakpoint at PC wants the stop (or none of the user's is there: the board's own stop)
    go_on, // every breakpoint at PC said no (a false condition, a hit rule, a logpoint): run again
};

// Called with the target stopped by a breakpoint. Reads the registers and what the conditions need,
// counts the hits and prints the logpoints' messages ("trap 2: count is 5") on the console. Throws
// serial_exception when the line fails; a missing reply is a stop (the user sees where it is).
trap_verdict check_trap_stop(engine_context& context);

// Moves the board's breakpoint bytes from `before` (the addresses armed before a change, which the board
// holds) to the addresses armed now: sets the new ones, clears those no breakpoint uses any more. False,
// with a line on the console, when the board did not take one.
bool place_traps(engine_context& context, const std::vector<std::uint32_t>& before);

// After a download: resolves every breakpoint against the new symbols, moves the board's bytes and
// prints one line per breakpoint that moved or lost its place ("trap 1: counter.asm:22 moved from line
// 22 to line 24, the next line with code, at 0x0016"). Nothing is printed without breakpoints.
void resolve_traps_after_download(engine_context& context, const std::string& program_file);

// "1 counter.asm:22 at 0x0016 enabled, if [count] == 5, hits >= 2, 3 hits": one breakpoint as the
// console lists it.
std::string describe_trap(const trap& entry);

} // namespace cldb
