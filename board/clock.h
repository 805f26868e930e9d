// The board's sense of time: an injectable clock (now, sleep) shared by the board and its host side.
// Production uses the steady clock; tests use a manual clock or an accelerated one to run start-up fast.
#pragma once

#include <atomic>
#include <chrono>

namespace q8board {

class BoardClock {
public:
    using duration = std::chrono::nanoseconds;

    virtual ~BoardClock() = default;
    // Time since the clock's own epoch.
    virtual duration now() const = 0;
    // Lets the given amount of board time pass (a manual clock advances itself).
    virtual void sleep_for(duration length) = 0;

    std::chrono::milliseconds now_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now());
    }
};

// Real time from std::chrono::steady_clock, counted from the clock's construction.
class SteadyBoardClock final : public BoardClock {
public:
    SteadyBoardClock();
    duration now() const override;
    void sleep_for(duration length) override;

private:
    std::chrono::steady_clock::time_point start_;
};

// Board time that moves only when told to: advance() or sleep_for() (which returns at once, so a read
// with a time-out finishes without real waiting). Safe to share between threads.
class ManualBoardClock final : public BoardClock {
public:
    explicit ManualBoardClock(duration start = duration::zero());
    duration now() const override;
    void sleep_for(duration length) override;
    void advance(duration length);
    void set(duration time);

private:
    std::atomic<long long> nanoseconds_;
};

// Real time multiplied by a factor: with factor 100 the board's 2 s start-up takes 20 ms of real time.
class AcceleratedBoardClock final : public BoardClock {
public:
    explicit AcceleratedBoardClock(double factor);
    duration now() const override;
    void sleep_for(duration length) override;
    double factor() const { return factor_; }

private:
    double factor_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace q8board
