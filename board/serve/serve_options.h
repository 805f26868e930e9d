// The q8board program's command line: how the board is served (pseudo-terminal or RFC 2217 server)
// and how it behaves (line speed, wire time, target speed, preloaded program, reply faults).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/line.h"

namespace q8board::serve {

enum class Transport { none, pty, tcp };

// real: the target runs at its clock rate in real time; fast: as many cycles as the host manages.
enum class Speed { real, fast };

struct ServeOptions {
    Transport transport = Transport::none;
    std::string listen_host = "127.0.0.1"; // loopback unless a host is given
    std::uint16_t listen_port = 0;         // 0: the system picks a free port
    std::uint32_t baud_rate = 57600;
    bool wire_time = true; // reply bytes leave at the line speed, as from a real board
    Speed speed = Speed::real;
    std::string load_file; // raw program image for program address 0; empty: none
    std::vector<ReplyFault> faults;
    std::string chip_file;                  // chip description whose IO map the chip model follows
    std::string stimulus_file;              // timed pin changes, started with the target's first run
    std::string vcd_file;                   // waveform file written from power-up until the program ends
    std::vector<std::string> vcd_registers; // IO registers the waveform file also records
    std::string vcd_folder;                 // where a client's "X" "V" may write NAME.vcd; empty: nowhere
    // --listen: a client that sends nothing for this long is disconnected, so it cannot hold the board
    // forever; 0: never.
    std::uint32_t idle_timeout_seconds = 0;
    bool help = false;
    bool version = false;
};

// The options, or what is wrong with the command line (options stays empty then).
struct ParsedOptions {
    std::optional<ServeOptions> options;
    std::string error;
};

// `arguments` without the program name.
ParsedOptions parse_serve_options(std::span<const std::string_view> arguments);

// One --fault specification: drop:N, corrupt:N[:MASK], delay:N:MS, pad:N[:VALUE] or silence, optionally
// followed by /COUNT (how many replies it spoils) or /all. Empty with `error` set when it is not one of
// those.
std::optional<ReplyFault> parse_fault(std::string_view fault_text, std::string& error);

// The --help text.
std::string usage_text();

} // namespace q8board::serve
