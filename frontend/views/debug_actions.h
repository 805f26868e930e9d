// The debugging actions several windows share: breakpoints that honour the disabled list (the listing,
// the disassembly and the breakpoint window all go through these), and addresses typed by the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nimbrel {

class debug_session;
class emulatormodel;

// Set on the board (its breakpoint memory as last read).
bool breakpoint_set(emulatormodel& model, std::uint32_t address);
// F9 and the gutter's double click: a set breakpoint is cleared, a disabled one forgotten, else one is
// set. Errorclass when the board is not connected.
void toggle_breakpoint(emulatormodel& model, debug_session& session, std::uint32_t address);
// Sets the breakpoint (a disabled one is enabled again).
void set_breakpoint(emulatormodel& model, debug_session& session, std::uint32_t address);
// Clears it from the board and from the disabled list.
void clear_breakpoint(emulatormodel& model, debug_session& session, std::uint32_t address);
// Removes it from the board and keeps it in the disabled list.
void disable_breakpoint(emulatormodel& model, debug_session& session, std::uint32_t address);

// A program or data address as the user types it: a number in the command language's forms ("0x14",
// "14h", "20") or a symbol with an optional offset ("loop+2"). Nullopt when it names nothing.
std::optional<std::uint32_t> resolve_address(const emulatormodel& model, const std::string& text);
// "label+offset" for an address, or empty when no symbol lies at or below it.
std::string describe_address(const emulatormodel& model, std::uint32_t address);

} // namespace nimbrel
