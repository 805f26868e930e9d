// A line that wraps the simulated board's line and adds what the board's own faults cannot: junk bytes
// that never form a reply (a flood, or a trickle of one byte every so often on the board's clock), and a
// hold that keeps a read waiting until the test lets it go (to abandon an exchange while it runs).
#pragma once

#include "board/clock.h"
#include "link/line_backend.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace cldb::test {

class noisy_line : public line_backend {
public:
    enum class noise { none, flood, trickle };

    noisy_line(std::unique_ptr<line_backend> inner, std::shared_ptr<q8board::BoardClock> board_clock,
               double speed)
        : inner_(std::move(inner)), board_clock_(std::move(board_clock)), speed_(speed) {}

    // From now on every read sees this noise instead of the board's replies (trickle: one byte per gap
    // of board time).
    void set_noise(noise kind, q8board::BoardClock::duration gap = std::chrono::milliseconds(100)) {
        std::lock_guard lock(mutex_);
        noise_ = kind;
        gap_ = gap;
        next_ = board_clock_->now() + gap;
    }
    // The next read signals `reading()` and waits until release() before it returns nothing.
    void hold_next_read() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void wait_until_reading() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reading_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        changed_.notify_all();
    }
    std::size_t junk_sent() const {
        std::lock_guard lock(mutex_);
        return junk_sent_;
    }

    void configure(std::int32_t baud_rate) override { inner_->configure(baud_rate); }
    std::size_t write(std::span<const std::uint8_t> bytes) override { return inner_->write(bytes); }
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) override {
        std::unique_lock lock(mutex_);
        if (hold_) {
            reading_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !hold_; });
            return std::nullopt;
        }
        switch (noise_) {
        case noise::none:
            lock.unlock();
            return inner_->read_byte(timeout);
        case noise::flood:
            ++junk_sent_;
            return junk;
        case noise::trickle: {
            const auto board_timeout =
                std::chrono::duration_cast<q8board::BoardClock::duration>(timeout * speed_);
            const auto now = board_clock_->now();
            if (next_ - now > board_timeout) {
                lock.unlock();
                board_clock_->sleep_for(board_timeout);
                return std::nullopt;
            }
            const auto wait = next_ - now;
            next_ += gap_;
            ++junk_sent_;
            lock.unlock();
            if (wait.count() > 0) {
                board_clock_->sleep_for(wait);
            }
            return junk;
        }
        }
        return std::nullopt;
    }
    bool byte_available() override {
        {
            std::lock_guard lock(mutex_);
            if (noise_ == noise::flood) {
                return true;
            }
        }
        return inner_->byte_available();
    }
    int modem_status() override { return inner_->modem_status(); }
    bool is_simulated() const override { return inner_->is_simulated(); }
    void set_dtr(bool on) override { inner_->set_dtr(on); }
    void set_rts(bool on) override { inner_->set_rts(on); }
    void discard_input() override { inner_->discard_input(); }
    void set_line_event_signal(std::function<void()> signal) override {
        inner_->set_line_event_signal(std::move(signal));
    }

    // Not a frame marker, so no reply ever starts.
    static constexpr std::uint8_t junk = 0x55;

private:
    std::unique_ptr<line_backend> inner_;
    std::shared_ptr<q8board::BoardClock> board_clock_;
    double speed_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    noise noise_ = noise::none;
    q8board::BoardClock::duration gap_{};
    q8board::BoardClock::duration next_{};
    bool hold_ = false;
    bool reading_ = false;
    std::size_t junk_sent_ = 0;
};

} // namespace cldb::test
