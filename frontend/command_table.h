// The debugger's commands: number, menu text, status-bar prompt and what carrying one out does. The
// menus, tool bars and the main frame's routing are all built from this one table.
#pragma once

#include <span>
#include <string>

namespace nimbrel {

// What a command does, as the main frame routes it.
enum class command_effect {
    open_listing, // file-open dialog for a listing
    close_window, // close the active child window
    open_workspace,
    save_workspace,
    save_workspace_as,
    close_workspace,
    recent_workspace, // 43031 to 43039
    recent_file,
    exit,
    open_window, // a named window of a template (views of a later stage)
    find_pc,     // the listing view locates the program counter
    toggle_status_bar,
    refresh_all,
    run,
    stop,
    step,
    step_over,
    step_out,
    reset,
    reset_io,
    connect,
    disconnect, // close the port (also a line that was lost)
    reconnect,  // connect again on the last port and restore the session
    download,
    reset_emulator,
    apply_all,
    apply,
    refresh,
    program_file, // file-open dialog for the program file
    about,
    help,
    window_arrange,
    dialog, // a dialog of a later stage
    close_first_listing,
    view_command,       // carried out by the active window (a listing or the disassembly: F9, Find, Go to)
    accepted_no_action, // accepted and does nothing
    always_disabled,
};

struct command_entry {
    int id;
    const char* menu_text; // empty for commands without a menu item of their own
    const char* prompt;    // status-bar prompt; the part after "\n" is the tool tip
    command_effect effect;
    const char* template_name = ""; // for open_window
    const char* window_title = "";  // for open_window
};

// Every command, in menu order.
std::span<const command_entry> command_table();
// The entry of that number, or null.
const command_entry* find_command(int id);
// The status-bar prompt without its tool-tip part, and the tool tip (the part after "\n").
std::string prompt_text(const command_entry& entry);
std::string tool_tip_text(const command_entry& entry);
// Whether the command talks to the board or changes the connection: while a flash write runs it would
// queue behind the write and reach a board in its flash monitor, or cut the write short.
bool disturbs_flash_write(const command_entry& entry);

// Numbers of the commands the frame and the tests name.
namespace command_id {
inline constexpr int open = 57601;
inline constexpr int close = 57602;
inline constexpr int exit = 57665;
inline constexpr int about = 57664;
inline constexpr int find_pc = 32893;
inline constexpr int run = 32860;
inline constexpr int stop = 32861;
inline constexpr int step = 32862;
inline constexpr int step_button = 32863;
inline constexpr int reset = 32866;
inline constexpr int reset_io = 33007;
inline constexpr int connect = 32891;
inline constexpr int disconnect = 33029;
inline constexpr int reconnect = 33030;
inline constexpr int download = 32868;
inline constexpr int reset_emulator = 33008;
inline constexpr int refresh = 32871;
inline constexpr int status_bar = 59393;
inline constexpr int toggle_breakpoint = 33022;
inline constexpr int find = 57636;
inline constexpr int go_to = 33023;
inline constexpr int watch_window = 33024;
inline constexpr int disassembly_window = 33025;
inline constexpr int call_stack_window = 33026;
inline constexpr int ports_window = 33031;
inline constexpr int step_over = 33027;
inline constexpr int step_out = 33028;
inline constexpr int run_to_cursor = 32874;
} // namespace command_id

} // namespace nimbrel
