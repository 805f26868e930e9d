// The Connect dialog's line for the long waits of a board's start-up: which wait the connection is in
// and how many seconds are left, so a remote or serial board's ten seconds do not look like a hang.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QString>

#include <cstdint>

class QTimer;

namespace cldb {
class memory_map;
}

namespace nimbrel {

// What the record says about a running connection.
struct connection_view {
    std::int32_t connect_phase = 0;
    std::int32_t port_state = -1;
    std::int32_t engine_state = 0;
    bool simulated = false;
};

// The waits of a connection that take seconds (on a board that is not simulated).
enum class start_up_wait {
    none,
    board_starting, // the board was reset: its least start-up, then until it says it has started
};

// Which wait the view shows.
start_up_wait wait_of(const connection_view& view);
// The line for a wait that has lasted `elapsed_ms` of real time, on an engine whose clock runs
// `clock_factor` times faster than real time; empty for none.
QString wait_text(start_up_wait wait, std::int64_t elapsed_ms, double clock_factor);

class connect_wait_line : public QLabel {
public:
    connect_wait_line(const cldb::memory_map& record, QWidget* parent);
    // The engine's clock runs this much faster than real time (tests); 1 by default.
    void set_clock_factor(double factor) { clock_factor_ = factor > 0 ? factor : 1.0; }
    // Follows the record four times a second while the connection runs; stop() hides the line.
    void start();
    void stop();
    // Reads the record and sets the line (what the timer does).
    void follow();

private:
    const cldb::memory_map& record_;
    double clock_factor_ = 1.0;
    QTimer* timer_;
    start_up_wait shown_ = start_up_wait::none;
    QElapsedTimer since_;
};

} // namespace nimbrel
