// The engine's commands, one file per group, and the one place that builds the command table from the
// groups' tables. Groups that other commands run hand those commands back when they are added.
#pragma once

#include "engine/command_base.h"

namespace cldb {

// The whole command table of the debugger's engine.
command_table make_command_table();

// The "memory" sub-commands that composite commands run.
struct memory_commands {
    command_base& read;
    command_base& lwrite;
    command_base& fwrite;
};

// "reg" and "lregwrite", which composite commands run.
struct register_commands {
    command_base& reg;
    command_base& lregwrite;
};

void add_connection_commands(command_table& table);
void add_execution_commands(command_table& table);
register_commands add_register_commands(command_table& table);
void add_break_commands(command_table& table);
void add_trap_commands(command_table& table);
// Returns "status", which the refreshes run.
command_base& add_maintenance_commands(command_table& table);
void add_board_reset_commands(command_table& table);
void add_engine_switch_commands(command_table& table);
memory_commands add_memory_commands(command_table& table);
void add_flash_commands(command_table& table);
void add_programmer_commands(command_table& table);
// The debugging words (step over/out, run to, call stack, where, symbols), which read the status word
// with "status".
void add_debug_commands(command_table& table, command_base& status);
// The simulated chip's words: "xpin", "xstimulus", "xvcd".
void add_chip_commands(command_table& table);
// "expect": checks for scripts, counted for the console's summary.
void add_expect_commands(command_table& table, command_base& status);
void add_composite_commands(command_table& table, const memory_commands& memory,
                            const register_commands& registers, command_base& status);

} // namespace cldb
