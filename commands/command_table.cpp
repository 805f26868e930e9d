/*
 * Builds the engine's single command table by adding each group in turn. Register, maintenance and
 * memory groups hand back commands that the composite, debug and expect groups are then given.
 */
#include "commands/command_groups.h"

namespace cldb {

command_table make_command_table() {
    command_table table;
    add_connection_commands(table);
    add_execution_commands(table);
    register_commands registers = add_register_commands(table);
    add_break_commands(table);
    add_trap_commands(table);
    command_base& status = add_maintenance_commands(table);
    add_board_reset_commands(table);
    add_engine_switch_commands(table);
    memory_commands memory = add_memory_commands(table);
    add_flash_commands(table);
    add_programmer_commands(table);
    // Must come after the register, maintenance and memory groups, whose returned commands it
    // takes.
    add_composite_commands(table, memory, registers, status);
    add_debug_commands(table, status);
    add_expect_commands(table, status);
    add_chip_commands(table);
    return table;
}

} // namespace cldb
