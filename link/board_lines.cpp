#include "link/board_lines.h"

#include "board/board.h"
#include "link/qt_serial_backend.h"
#include "link/remote_line_backend.h"
#include "link/sim_line_backend.h"

namespace cldb {

board_lines::board_lines(double clock_factor) : clock_factor_(clock_factor) {}

board_lines::~board_lines() = default;

std::unique_ptr<line_backend> board_lines::open(const std::string& name) {
    if (is_simulated_port_name(name)) {
        return open_simulated_line(simulated_board(), clock_factor_);
    }
    if (is_remote_port_name(name)) {
        return open_remote_line(name);
    }
    return open_qt_serial_line(name);
}

std::shared_ptr<q8board::Board> board_lines::simulated_board() {
    std::lock_guard lock(board_mutex_);
    if (!board_) {
        std::shared_ptr<q8board::BoardClock> clock;
        if (clock_factor_ != 1.0) {
            clock = std::make_shared<q8board::AcceleratedBoardClock>(clock_factor_);
        } else {
            clock = std::make_shared<q8board::SteadyBoardClock>();
        }
        // A quarter of a second of start-up instead of a real board's two: the ring indicator still
        // shows it, and a connection to the simulated board is made within a second.
        q8board::BoardOptions options;
        options.start_up_time = std::chrono::milliseconds(250);
        // The board in this process writes waveform files where the console's words say.
        options.waveform_files = q8board::WaveformFiles::any_path;
        board_ = std::make_shared<q8board::Board>(clock, options);
    }
    return board_;
}

void board_lines::set_simulated_board(std::shared_ptr<q8board::Board> board) {
    std::lock_guard lock(board_mutex_);
    board_ = std::move(board);
}

} // namespace cldb
