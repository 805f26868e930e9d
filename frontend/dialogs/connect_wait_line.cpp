#include "frontend/dialogs/connect_wait_line.h"

#include "base/protocol.h"
#include "engine/memory_map.h"
#include "link/line_backend.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace nimbrel {

namespace {

// The waits of a board that is not simulated (the simulated board ends its start-up at once).
const cldb::start_up_timing board_timing{};
// How long "resetemulator" waits for the end of the start-up before it gives up.
constexpr std::int64_t reset_limit_ms = 15000;

int seconds_left(std::int64_t limit_clock_ms, std::int64_t elapsed_ms, double clock_factor) {
    const double left_ms =
        static_cast<double>(limit_clock_ms) / clock_factor - static_cast<double>(elapsed_ms);
    return static_cast<int>(std::ceil(std::max(0.0, left_ms) / 1000.0));
}

} // namespace

start_up_wait wait_of(const connection_view& view) {
    if (view.simulated) {
        return start_up_wait::none;
    }
    // The reset's start-up is the one long wait: the board is reset as soon as the port is open, and
    // its start-up ends the settling after the open too.
    if (view.connect_phase == cldb::phase_waiting_for_board && view.port_state == cldb::port_open) {
        return start_up_wait::board_starting;
    }
    return start_up_wait::none;
}

QString wait_text(start_up_wait wait, std::int64_t elapsed_ms, double clock_factor) {
    switch (wait) {
    case start_up_wait::none:
        return {};
    case start_up_wait::board_starting:
        if (const int left = seconds_left(board_timing.minimum_start_ms, elapsed_ms, clock_factor);
            left > 0) {
            return QString("Board reset, it starts up: %1 s left").arg(left);
        }
        // Past its least start-up the board ends it by clearing the ring indicator.
        return QString("Board reset, waiting for the end of its start-up: at most %1 s left")
            .arg(seconds_left(reset_limit_ms, elapsed_ms, clock_factor));
    }
    return {};
}

connect_wait_line::connect_wait_line(const cldb::memory_map& record, QWidget* parent)
    : QLabel(parent), record_(record), timer_(new QTimer(this)) {
    setObjectName("WaitLine");
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, [this] { follow(); });
    hide();
}

void connect_wait_line::start() {
    shown_ = start_up_wait::none;
    timer_->start();
    follow();
}

void connect_wait_line::stop() {
    timer_->stop();
    shown_ = start_up_wait::none;
    clear();
    hide();
}

void connect_wait_line::follow() {
    const connection_view view{record_.connect_phase, record_.port_state, record_.engine_state,
                               record_.line_simulated != 0};
    const start_up_wait wait = wait_of(view);
    if (wait != shown_) {
        shown_ = wait;
        since_.start();
    }
    const QString text = wait_text(wait, since_.isValid() ? since_.elapsed() : 0, clock_factor_);
    setText(text);
    setVisible(!text.isEmpty());
}

} // namespace nimbrel
