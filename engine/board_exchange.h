// Helpers shared by the commands that talk to the board: one exchange, the register record and the
// status line, and the running bit that "run" and "status" share.
#pragma once

#include "engine/command_base.h"
#include "engine/engine_context.h"
#include "link/host_stream.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace cldb {

// Sends the request as one frame and reads up to `maximum` reply bytes into `reply`; returns the count.
// The reply buffer keeps its old bytes past the count.
std::size_t exchange(host_stream& stream, std::initializer_list<std::uint8_t> request, std::uint8_t* reply,
                     std::size_t maximum);

// Whether the last read brought a whole reply frame of at least `expected` data bytes. A missing or
// cut-short reply leaves old bytes in a command's buffer, which must not be shown as the board's answer.
bool whole_reply(host_stream& stream, std::size_t received, std::size_t expected);

// Board text as it may reach a terminal or the output window: bytes outside printable ASCII (escape
// sequences, bells, carriage returns, bytes from 0x7F) are written as \xNN; line feeds and tabs stay.
std::string printable_board_text(std::string_view text);

// The line a command prints instead of its result when the board's reply was missing or cut short.
void print_no_reply_line(std::ostream& out, const std::string& command_name);

// The status of a command's one exchange: the reply's status byte, or -1 after the no-reply line (on the
// console, under `command_name`) when no whole reply of at least one byte came.
std::int32_t reply_status(engine_context& context, std::size_t received, const std::uint8_t* reply,
                          const std::string& command_name);

// Copies an 8-byte register record into the shared record's shadow and posts notification 5.
void update_register_shadow(engine_context& context, const std::uint8_t* record);

// One exchange whose reply is the 8-byte register record ("C H", "C S", "G G"): a whole record becomes
// the shadow (notification 5). Returns whether the whole record came back.
bool exchange_register_record(engine_context& context, std::uint8_t first, std::uint8_t second,
                              std::uint8_t* reply);

// The result of a command that returns the register record: its status line, or the no-reply line.
void print_record_result(std::ostream& out, bool answered, const std::uint8_t* record,
                         const std::string& command_name);

// "status: 0x00  A: 0x1f ... PSP: 0x10\n"; leaves the stream in hexadecimal mode.
void print_status_line(std::ostream& out, const std::uint8_t* record);

// Thrown by commands whose board exchange this build does not provide; nothing is printed.
[[noreturn]] void board_command_unavailable(const command_base& command);

} // namespace cldb
