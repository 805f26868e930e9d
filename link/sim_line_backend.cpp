/*
 * Presents the shared simulated board as a line_backend. Writes go straight to the board,
 * optionally after sleeping the bytes' wire time on the board's clock. Reads pull whatever the
 * board has ready into a local queue that read_byte hands out one byte at a time. Time-outs from
 * the engine are multiplied by the time factor before they reach the board.
 */
#include "link/sim_line_backend.h"

#include "board/board.h"
#include "link/serial_exception.h"

#include <deque>
#include <string>

namespace cldb {

namespace {

class simulated_line : public line_backend {
public:
    // A time factor of zero or below becomes 1.0, so scaled time-outs are never zero or negative.
    simulated_line(std::shared_ptr<q8board::Board> board, double time_factor, bool wire_time)
        : board_(std::move(board)), time_factor_(time_factor > 0 ? time_factor : 1.0), wire_time_(wire_time) {
    }

    void configure(std::int32_t baud_rate) override {
        // A real line at the wrong speed only garbles; the simulated board can say what is wrong.
        if (baud_rate <= 0 || board_->board_baud_rate() != static_cast<std::uint32_t>(baud_rate)) {
            // Any speed but the board's own is refused: a board at 57600 asked for 9600 throws
            // 0x8003 naming both speeds.
            throw serial_exception(serial_line_settings_failed, 0,
                                   "the simulated board does not answer at " + std::to_string(baud_rate) +
                                       " bit/s (it listens at " + std::to_string(board_->board_baud_rate()) +
                                       " bit/s)");
        }
        // Past the check baud_rate is positive, so write's division always has a nonzero divisor.
        baud_rate_ = baud_rate > 0 ? baud_rate : 1;
        board_->set_baud_rate(static_cast<std::uint32_t>(baud_rate));
    }

    std::size_t write(std::span<const std::uint8_t> bytes) override {
        if (wire_time_) {
            // The board sees the frame only once its last byte is through.
            auto nanoseconds = static_cast<std::int64_t>(bytes.size() * 10 * 1e9 / baud_rate_);
            board_->clock().sleep_for(std::chrono::nanoseconds(nanoseconds));
        }
        board_->write(bytes);
        return bytes.size();
    }

    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) override {
        if (received_.empty()) {
            // The time-out arrives in real time and the board's clock runs time_factor faster. For
            // example, 100 ms with a factor of 10 waits 1 s of board time.
            auto board_timeout =
                std::chrono::nanoseconds(static_cast<std::int64_t>(timeout.count() * time_factor_));
            // The board is asked only when the queue is empty, for up to 4096 bytes at once. Later
            // calls are served from the queue without waiting.
            std::vector<std::uint8_t> bytes = board_->read(4096, board_timeout);
            received_.insert(received_.end(), bytes.begin(), bytes.end());
        }
        if (received_.empty()) {
            return std::nullopt;
        }
        std::uint8_t byte = received_.front();
        received_.pop_front();
        return byte;
    }

    bool byte_available() override {
        if (received_.empty()) {
            // A zero wait polls the board without blocking.
            std::vector<std::uint8_t> bytes = board_->read(4096, std::chrono::nanoseconds(0));
            received_.insert(received_.end(), bytes.begin(), bytes.end());
        }
        return !received_.empty();
    }

    int modem_status() override { return board_->modem_status(); }
    void set_dtr(bool on) override { board_->set_dtr(on); }
    void set_rts(bool on) override { board_->set_rts(on); }

    void discard_input() override {
        received_.clear();
        // Reads with no wait until the board has nothing left, so bytes the board already produced
        // are dropped as well as the queued ones.
        while (!board_->read(4096, std::chrono::nanoseconds(0)).empty()) {
        }
    }

    // The board answers within the write; the engine's poll sees the modem lines.
    void set_line_event_signal(std::function<void()>) override {}

    bool is_simulated() const override { return true; }

    void wait_for_target_stop(std::chrono::nanoseconds longest) override {
        // Scaled by the time factor, as read_byte's time-out is.
        board_->wait_for_stop(
            std::chrono::nanoseconds(static_cast<std::int64_t>(longest.count() * time_factor_)));
    }

    // The board's ring indicator falls exactly when its start-up is over, so no settling time is added.
    start_up_timing start_up() const override {
        return {.settle_after_open_ms = 0,
                .starting_poll_ms = 10,
                .reset_pulse_ms = 10,
                .minimum_start_ms = 0,
                .reset_poll_ms = 10};
    }

private:
    std::shared_ptr<q8board::Board> board_;
    double time_factor_;
    bool wire_time_;
    // Used by write's wire time until configure sets the checked speed.
    std::int32_t baud_rate_ = 57600;
    std::deque<std::uint8_t> received_;
};

} // namespace

bool is_simulated_port_name(const std::string& name) {
    return name.size() == 3 && (name[0] == 'S' || name[0] == 's') && (name[1] == 'I' || name[1] == 'i') &&
           (name[2] == 'M' || name[2] == 'm');
}

std::unique_ptr<line_backend> open_simulated_line(std::shared_ptr<q8board::Board> board, double time_factor,
                                                  bool wire_time) {
    return std::make_unique<simulated_line>(std::move(board), time_factor, wire_time);
}

} // namespace cldb
