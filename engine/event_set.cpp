/*
 * Keeps the event group as a flag vector under one mutex. signal sets a flag and wakes waiters,
 * and wait takes the lowest set flag and clears it.
 */
#include "engine/event_set.h"

namespace cldb {

event_set::event_set(std::size_t count) : signalled_(count, false) {}

void event_set::signal(std::size_t event) {
    {
        std::lock_guard lock(mutex_);
        // at() throws std::out_of_range for an index not below the count given at construction.
        signalled_.at(event) = true;
    }
    // Notifies after releasing the lock, so a woken waiter does not block at once on the mutex.
    changed_.notify_all();
}

std::optional<std::size_t> event_set::wait(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> event;
    // The predicate both tests and takes, so an event set when the time-out expires is still
    // returned. For example, with events 1 and 3 set it returns 1 and leaves 3 signalled.
    changed_.wait_for(lock, timeout, [&] {
        event = take_signalled();
        return event.has_value();
    });
    return event;
}

bool event_set::is_signalled(std::size_t event) const {
    std::lock_guard lock(mutex_);
    return signalled_.at(event);
}

// The caller must hold mutex_.
std::optional<std::size_t> event_set::take_signalled() {
    for (std::size_t event = 0; event < signalled_.size(); ++event) {
        if (signalled_[event]) {
            signalled_[event] = false;
            return event;
        }
    }
    return std::nullopt;
}

} // namespace cldb
