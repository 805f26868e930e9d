// The one clock of the engine and its owner: tick counts and sleeps. Tests run it accelerated so the
// long waits of a board start-up pass quickly while every constant stays as it is.
#pragma once

#include <chrono>
#include <cstdint>

namespace cldb {

class engine_clock {
public:
    virtual ~engine_clock() = default;
    // Milliseconds since an arbitrary start, like a tick count.
    virtual std::int64_t now_ms() = 0;
    virtual void sleep_ms(std::int64_t milliseconds) = 0;
    // How long a wait of so many clock milliseconds lasts in real time.
    virtual std::chrono::nanoseconds real_duration(std::int64_t milliseconds) = 0;
};

// Real time.
class steady_engine_clock : public engine_clock {
public:
    std::int64_t now_ms() override;
    void sleep_ms(std::int64_t milliseconds) override;
    std::chrono::nanoseconds real_duration(std::int64_t milliseconds) override;
};

// Real time running `factor` times faster: a 6 s wait takes 6/factor s.
class accelerated_engine_clock : public engine_clock {
public:
    explicit accelerated_engine_clock(double factor);
    std::int64_t now_ms() override;
    void sleep_ms(std::int64_t milliseconds) override;
    std::chrono::nanoseconds real_duration(std::int64_t milliseconds) override;

private:
    double factor_;
    std::chrono::steady_clock::time_point start_;
};

// The process's steady clock, for whoever is given no other.
engine_clock& default_engine_clock();

} // namespace cldb
