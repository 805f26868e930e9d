// The simulated board as a serial line: the `SIM` port. The board lives as long as its owner keeps it,
// so a program downloaded to it survives a disconnect and a new connect.
#pragma once

#include "link/line_backend.h"

#include <memory>
#include <string>

namespace q8board {
class Board;
}

namespace cldb {

// Whether the port name selects the simulated board ("SIM" in any letter case).
bool is_simulated_port_name(const std::string& name);

// A line on the board. `time_factor` is how much faster the board's clock runs than real time (the
// line's time-outs arrive in real time). With `wire_time` a write takes as long as its bytes need on the
// wire at the line speed (10 bits a byte), as on a real line; the board models its replies' time.
std::unique_ptr<line_backend> open_simulated_line(std::shared_ptr<q8board::Board> board,
                                                  double time_factor = 1.0, bool wire_time = false);

} // namespace cldb
