// A group of auto-reset events that one thread waits on together: the wait returns the first signalled
// event in priority order (lowest index) and resets only that one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace cldb {

class event_set {
public:
    explicit event_set(std::size_t count);

    void signal(std::size_t event);
    // The lowest signalled event, reset; nothing when the time-out passes first.
    std::optional<std::size_t> wait(std::chrono::nanoseconds timeout);
    // Whether the event is signalled, without resetting it.
    bool is_signalled(std::size_t event) const;

private:
    std::optional<std::size_t> take_signalled();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> signalled_;
};

} // namespace cldb
