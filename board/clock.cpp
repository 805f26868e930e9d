// Board clocks: steady, manual and accelerated.
#include "board/clock.h"

#include <stdexcept>
#include <thread>

namespace q8board {

// The epoch is construction time, so now() starts near zero.
SteadyBoardClock::SteadyBoardClock() : start_(std::chrono::steady_clock::now()) {}

BoardClock::duration SteadyBoardClock::now() const {
    return std::chrono::duration_cast<duration>(std::chrono::steady_clock::now() - start_);
}

void SteadyBoardClock::sleep_for(duration length) {
    // Zero or negative lengths return at once.
    if (length > duration::zero()) {
        std::this_thread::sleep_for(length);
    }
}

ManualBoardClock::ManualBoardClock(duration start) : nanoseconds_(start.count()) {}

BoardClock::duration ManualBoardClock::now() const {
    return duration(nanoseconds_.load());
}

// Time jumps ahead and the call returns at once, with no real waiting.
void ManualBoardClock::sleep_for(duration length) {
    advance(length);
}

void ManualBoardClock::advance(duration length) {
    // Zero or negative lengths are ignored, so advance() never moves time back. Only set() can do
    // that.
    if (length > duration::zero()) {
        nanoseconds_.fetch_add(length.count());
    }
}

void ManualBoardClock::set(duration time) {
    nanoseconds_.store(time.count());
}

AcceleratedBoardClock::AcceleratedBoardClock(double factor)
    : factor_(factor), start_(std::chrono::steady_clock::now()) {
    // Written as a negated comparison so that NaN is also rejected, because every comparison with
    // NaN is false.
    if (!(factor > 0.0)) {
        throw std::invalid_argument("the board clock's acceleration factor must be above 0");
    }
}

BoardClock::duration AcceleratedBoardClock::now() const {
    auto real = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_);
    // Elapsed real time times the factor, cut to whole nanoseconds. For example, 20 ms real at
    // factor 100 gives 2 s of board time.
    return duration(static_cast<long long>(real.count() * factor_));
}

void AcceleratedBoardClock::sleep_for(duration length) {
    if (length > duration::zero()) {
        // Board time divided by the factor gives real time. For example, 2 s at factor 100 sleeps
        // 20 ms.
        std::this_thread::sleep_for(std::chrono::duration<double, std::nano>(length.count() / factor_));
    }
}

} // namespace q8board
