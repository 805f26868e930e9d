// The menu and tool-bar commands that act on the target, each carried out through the one controller it
// needs; the main window hands them over and keeps the window's own commands.
#pragma once

#include "frontend/command_table.h"

namespace nimbrel {

class memory_access;
class run_control;

// Carries out the command when it is one of the target's; false for any other.
bool carry_out_target_command(command_effect effect, run_control& run, memory_access& memory);

} // namespace nimbrel
