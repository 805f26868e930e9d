/*
 * Holds the debugger's fixed table of commands and answers questions about its entries. Each entry
 * pairs a command number with its menu text, a status-bar prompt, the effect the frame routes it
 * to and, for window commands, a template and title. command_table hands out the whole read-only
 * array and find_command searches it by number. prompt_text and tool_tip_text split an entry's
 * prompt at its first line end. disturbs_flash_write decides from the effect, and for dialogs and
 * view commands from the number, whether a command may run while a flash write is in progress.
 */
#include "frontend/command_table.h"

#include <algorithm>

namespace nimbrel {

namespace {

using E = command_effect;

// Static and const, so pointers from find_command and the span from command_table stay valid for
// the whole program. Entries with an empty menu text have no menu item of their own. template_name
// and window_title are filled only on open_window rows and keep their empty defaults elsewhere.
// Several numbers share one effect, such as the nine recent workspaces or the four window_arrange
// rows, and the frame tells them apart by number.
const command_entry entries[] = {
    {57601, "&Open...\tCtrl+O", "Open an existing document\nOpen", E::open_listing},
    {57602, "&Close", "Close the active document\nClose", E::close_window},
    {43008, "Open Workspace", "Open an existing workspace", E::open_workspace},
    {43009, "Save Workspace", "Save the active workspace", E::save_workspace},
    {43013, "Save Workspace As", "Saves the currently open windows to the selected workspace",
     E::save_workspace_as},
    {43012, "Close Workspace", "Close the active workspace", E::close_workspace},
    {43031, "", "Open the selected workspace", E::recent_workspace},
    {43032, "", "Open the selected workspace", E::recent_workspace},
    {43033, "", "Open the selected workspace", E::recent_workspace},
    {43034, "", "Open the selected workspace", E::recent_workspace},
    {43035, "", "Open the selected workspace", E::recent_workspace},
    {43036, "", "Open the selected workspace", E::recent_workspace},
    {43037, "", "Open the selected workspace", E::recent_workspace},
    {43038, "", "Open the selected workspace", E::recent_workspace},
    {43039, "", "Open the selected workspace", E::recent_workspace},
    {57616, "", "", E::recent_file},
    {57665, "E&xit", "", E::exit},
    {32859, "Breakpoints", "Edit Breakpoints\nBreakpoints", E::open_window, "breakpoint_template",
     "Breakpoints"},
    {32893, "Find PC", "Locates Program Counter in listing", E::find_pc},
    {59393, "&Status Bar", "", E::toggle_status_bar},
    {32851, "Memory", "View Data memory", E::open_window, "hex_template", "Data Memory"},
    {32852, "Program", "View Program memory", E::open_window, "hex_template", "Program Memory"},
    {32854, "Registers", "View Cpu Registers", E::open_window, "register_template", "CPU Registers"},
    {32855, "IO Registers", "View IO Registers", E::open_window, "io_template", "IO Registers"},
    {32853, "FIFO", "View Fifo", E::open_window, "hex_template", "Memory FIFO"},
    {33024, "Watch", "View watched symbols and addresses\nWatch", E::open_window, "watch_template", "Watch"},
    {33025, "Disassembly", "View program memory decoded around the PC\nDisassembly", E::open_window,
     "disassembly_template", "Disassembly"},
    {33026, "Call Stack", "View the return addresses on the program stack\nCall Stack", E::open_window,
     "callstack_template", "Call Stack"},
    {33031, "Ports", "View the simulated chip's pins and drive its inputs\nPorts", E::open_window,
     "ports_template", "Ports"},
    {57636, "&Find...\tCtrl+F", "Find text in the active listing\nFind", E::view_command},
    {33023, "&Go to Address...\tCtrl+G", "Show an address or label in the active listing\nGo to",
     E::view_command},
    {32871, "Refresh", "Refresh window data", E::refresh_all},
    {33015, "Reload Listing", "Reloads the current listing files ", E::dialog},
    {32860, "&Run", "Run Program\nRun", E::run},
    {32861, "&Stop", "Stop the Program\nStop", E::stop},
    {32862, "Step &Into", "Step one instruction (into a CALL)\nStep Into", E::step},
    {33027, "Step &Over", "Step over a CALL to its return\nStep Over", E::step_over},
    {33028, "Step O&ut", "Run until the current subroutine returns\nStep Out", E::step_out},
    {32866, "R&eset", "Reset Processor\nReset", E::reset},
    {33007, "ResetIO", "", E::reset_io},
    {32891, "&Connect", "Connect to emulator", E::connect},
    {33029, "&Disconnect", "Close the line to the emulator", E::disconnect},
    {33030, "Reco&nnect", "Connect again on the last port and load the program and breakpoints again",
     E::reconnect},
    {32868, "Do&wnload", "Download program\nDownload", E::download},
    {33008, "Reset E&mulator", "Reset Emulator", E::reset_emulator},
    {33010, "Comm&and", "Send Command", E::dialog},
    {32820, "&Customize...", "Customize toolbars and menus", E::dialog},
    {32888, "Options", "Set workspace load options", E::dialog},
    {32885, "Target", "Configure Emulator", E::dialog},
    {33013, "Update Firmware", "Update emulator firmware", E::dialog},
    {33014, "", "Configure platform", E::dialog},
    {32886, "", "Configure Communications", E::dialog},
    {32887, "", "Configure Workspace files", E::dialog},
    {32870, "", "Write data to emulator", E::apply_all},
    {32889, "", "Writes data to the emulator", E::apply_all},
    {32872, "", "Write volatile data to emulator", E::apply},
    {32873, "", "Refresh volatile window data", E::refresh},
    {32863, "", "Step Program\nStep", E::step},
    {32864, "", "Step Program\nStep", E::step},
    {32865, "", "Step Program\nStep", E::step},
    {32880, "", "", E::program_file},
    {57648, "", "", E::window_arrange},
    {57649, "", "", E::window_arrange},
    {57650, "", "", E::window_arrange},
    {57651, "", "", E::window_arrange},
    {57667, "&Help Topics", "", E::help},
    {57664, "&About Nimbrel...", "", E::about},
    {33016, "", "", E::close_first_listing},
    {32874, "Run &To Cursor", "Run to the current line of the listing or disassembly\nRun To Cursor",
     E::view_command},
    {33022, "Toggle &Breakpoint\tF9", "Set or clear the breakpoint of the current line\nToggle Breakpoint",
     E::view_command},
    {32775, "", "", E::always_disabled},
    {32783, "", "", E::always_disabled},
    {32789, "", "", E::always_disabled},
    {32791, "", "", E::always_disabled},
    {32826, "", "", E::always_disabled},
    {32882, "", "", E::always_disabled},
    {32883, "", "", E::always_disabled},
    {32884, "", "", E::always_disabled},
    {32881, "", "", E::accepted_no_action},
    {32833, "", "", E::accepted_no_action},
    {57603, "", "", E::accepted_no_action},
    {32796, "", "", E::accepted_no_action},
    {57634, "", "", E::accepted_no_action},
    {57635, "", "", E::accepted_no_action},
    {57637, "", "", E::accepted_no_action},
    {32798, "", "", E::accepted_no_action},
    {57607, "", "", E::accepted_no_action},
    {33012, "", "", E::accepted_no_action},
};

} // namespace

// The span views the array itself, so nothing is copied and its order is the table's order.
std::span<const command_entry> command_table() {
    return entries;
}

// A linear search that returns the first entry with that number, so if a number appeared twice the
// earlier row would win. For example, 32860 finds the Run entry, while a number not in the table
// gives null.
const command_entry* find_command(int id) {
    auto found = std::find_if(std::begin(entries), std::end(entries),
                              [id](const command_entry& entry) { return entry.id == id; });
    return found == std::end(entries) ? nullptr : found;
}

// find returns npos when there is no line end, and substr(0, npos) then keeps the whole prompt. So
// "Open an existing document\nOpen" gives "Open an existing document", "Refresh window data" comes
// back unchanged, and an empty prompt gives an empty string.
std::string prompt_text(const command_entry& entry) {
    std::string prompt = entry.prompt;
    return prompt.substr(0, prompt.find('\n'));
}

bool disturbs_flash_write(const command_entry& entry) {
    using E = command_effect;
    switch (entry.effect) {
    case E::open_workspace:
    case E::close_workspace:
    case E::recent_workspace:
    case E::exit:
    case E::refresh_all:
    case E::run:
    case E::stop:
    case E::step:
    case E::step_over:
    case E::step_out:
    case E::reset:
    case E::reset_io:
    case E::connect:
    case E::disconnect:
    case E::reconnect:
    case E::download:
    case E::reset_emulator:
    case E::apply_all:
    case E::apply:
    case E::refresh:
        return true;
    // Only these five dialog numbers count. The other dialogs, such as Reload Listing, Customize,
    // Options and Configure Workspace files, return false.
    case E::dialog:
        // Send Command, Target (its Update), Update Firmware, Platform and Communications.
        return entry.id == 33010 || entry.id == 32885 || entry.id == 33013 || entry.id == 33014 ||
               entry.id == 32886;
    case E::view_command:
        // Run To Cursor and Toggle Breakpoint reach the board; Find and Go to do not.
        return entry.id == command_id::run_to_cursor || entry.id == command_id::toggle_breakpoint;
    // This covers every effect not listed above, among them open_window, find_pc, save_workspace,
    // save_workspace_as, program_file and the no-action effects, so none of them is held back
    // during a flash write.
    default:
        return false;
    }
}

// Takes everything after the first line end, so "Run Program\nRun" gives "Run". A prompt with no
// line end is returned whole as its own tool tip, so "Refresh window data" is both prompt and tool
// tip.
std::string tool_tip_text(const command_entry& entry) {
    std::string prompt = entry.prompt;
    auto line_end = prompt.find('\n');
    return line_end == std::string::npos ? prompt : prompt.substr(line_end + 1);
}

} // namespace nimbrel
