// What the breakpoints need of the debugger: set and clear one on the board, and read the call stack
// they stop in. The emulator model implements it.
#pragma once

#include <cstdint>

namespace nimbrel {

class breakpoint_control {
public:
    virtual ~breakpoint_control() = default;

    virtual void set_breakpoint(std::uint32_t address) = 0;
    virtual void clear_breakpoint(std::uint32_t address) = 0;
    // Reads the call stack into the record (notify_call_stack follows).
    virtual void read_call_stack() = 0;
};

} // namespace nimbrel
