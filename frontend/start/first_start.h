// The first start on a fresh profile shows a program being debugged: a demonstration workspace in the
// user's data folder with the counter example assembled (with its symbol file) and downloaded to the
// simulated board, stopped at its first line, a breakpoint at `loop`, the listing, Registers, Data Memory
// and Watch (`count`, `calls`) side by side, and a hint in the status bar. The workspace is saved, so the
// next start opens it as the last workspace.
#pragma once

#include <string>

namespace nimbrel {

class CNimbrelApp;

inline constexpr const char* demonstration_example = "counter";
inline constexpr const char* demonstration_hint =
    "F10 steps over, F5 runs to the breakpoint at loop";

// Sets the demonstration up; false (and the start page stays) when the example or the board is missing.
bool open_demonstration(CNimbrelApp& app);

// What the window shows first, as the program starts it: the start page, and on a fresh profile without a
// file named on the command line, the demonstration.
void show_first_minute(CNimbrelApp& app, bool file_named);

// Places the listing on the left and Registers, Data Memory and Watch in a column on the right, each
// large enough to read.
void arrange_demonstration_windows(CNimbrelApp& app);

} // namespace nimbrel
