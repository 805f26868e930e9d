// The one place where a port name becomes a line: "SIM" (any letter case) is the simulated board, which
// lives as long as this object so that a program survives a disconnect; rfc2217://HOST:PORT and
// tcp://HOST:PORT are boards behind a network port; any other name is a serial device.
// The console and the window both open their lines through it.
#pragma once

#include "link/line_backend.h"

#include <memory>
#include <mutex>
#include <string>

namespace q8board {
class Board;
}

namespace cldb {

class board_lines {
public:
    // `clock_factor` speeds up the simulated board's clock (1 is real time).
    explicit board_lines(double clock_factor = 1.0);
    ~board_lines();
    board_lines(const board_lines&) = delete;
    board_lines& operator=(const board_lines&) = delete;

    // Opens the named line or throws serial_exception.
    std::unique_ptr<line_backend> open(const std::string& name);

    // The simulated board, made on first use. Any thread.
    std::shared_ptr<q8board::Board> simulated_board();
    // Replaces the simulated board (tests give one with a clock or faults of their own).
    void set_simulated_board(std::shared_ptr<q8board::Board> board);
    double clock_factor() const { return clock_factor_; }

private:
    double clock_factor_;
    std::mutex board_mutex_;
    std::shared_ptr<q8board::Board> board_;
};

} // namespace cldb
