/*
 * Supplies two engine clocks whose now_ms, sleep_ms and real_duration agree on one time scale: one
 * runs at real speed, the other scales both ticks and waits by a factor. default_engine_clock
 * hands out one shared real-speed instance.
 */
#include "base/clock.h"

#include <thread>

namespace cldb {

std::int64_t steady_engine_clock::now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void steady_engine_clock::sleep_ms(std::int64_t milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

// Clock and real milliseconds are the same here, so 250 gives 250 ms.
std::chrono::nanoseconds steady_engine_clock::real_duration(std::int64_t milliseconds) {
    return std::chrono::milliseconds(milliseconds);
}

// A factor of zero or below falls back to 1.0, and ticks count from construction rather than from
// the steady clock's epoch.
accelerated_engine_clock::accelerated_engine_clock(double factor)
    : factor_(factor > 0 ? factor : 1.0), start_(std::chrono::steady_clock::now()) {}

std::int64_t accelerated_engine_clock::now_ms() {
    auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_);
    return static_cast<std::int64_t>(elapsed.count() * factor_);
}

void accelerated_engine_clock::sleep_ms(std::int64_t milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(real_duration(milliseconds));
    }
}

std::chrono::nanoseconds accelerated_engine_clock::real_duration(std::int64_t milliseconds) {
    // Worked: 6000 clock ms at factor 10 gives 6000 * 1e6 / 10 = 600,000,000 ns, which is 0.6 s of
    // real time.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(milliseconds * 1e6 / factor_));
}

engine_clock& default_engine_clock() {
    // Built on the first call and shared by every caller after that.
    static steady_engine_clock clock;
    return clock;
}

} // namespace cldb
