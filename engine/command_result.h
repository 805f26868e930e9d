// What one command did, as a value: its status kind, the values it read, the board's stop and a message.
// Commands fill the engine context's slot; the dispatcher hands it back with the command's completion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cldb {

enum class result_status {
    ok,
    failed,            // the command ran and did not do what it was asked
    wrong_form,        // the words were not a form the command takes
    unknown_command,   // word 0 names no command
    not_connected,     // the command needs a board and none is connected
    no_reply,          // the board gave no complete reply
    refused,           // the board answered with a refusal
    line_lost,         // the serial line failed in the middle of the command
    permission_denied, // the port exists but this user may not open it
    port_busy,         // another program holds the port
    port_missing,      // no port of that name
    abandoned,         // the exchange was abandoned (Abort, a time limit, the debugger closing)
    timed_out,         // the board did not get where it was asked to within the time allowed
};

// "ok", "failed", "port busy", ...: for logs and messages.
std::string_view status_name(result_status status);

struct command_result {
    result_status status = result_status::ok;
    std::string message; // why it failed (empty when it did not)
    // What the command read: register values in the order its operation names them, the bytes of a range.
    std::vector<std::uint32_t> values;
    std::vector<std::uint8_t> bytes;
    // The board status word after the command, when the command read it (a stop's reason is in it).
    std::optional<std::uint32_t> board_status;
    // Messages of the logpoints the target passed while the command ran (also printed on the console).
    std::vector<std::string> log_lines;

    bool ok() const { return status == result_status::ok; }
    // The first failure reported wins; later reports only add a message when there was none.
    void report(result_status kind, std::string text) {
        if (status == result_status::ok) {
            status = kind;
            message = std::move(text);
        } else if (message.empty()) {
            message = std::move(text);
        }
    }
};

} // namespace cldb
