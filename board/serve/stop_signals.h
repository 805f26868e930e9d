// SIGINT and SIGTERM as a request to stop that the serving loops check: the signals stay blocked
// except while a loop waits in ppoll, so one can only land there and never slips past a check.
#pragma once

#include <chrono>
#include <optional>
#include <span>

#include <poll.h>
#include <signal.h>

namespace q8board::serve {

class StopSignals {
public:
    // Blocks SIGINT and SIGTERM, catches them, and ignores SIGPIPE (a client gone is seen as a write
    // error). Only one instance may exist at a time.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool requested() const;

    // Waits for the descriptors (ppoll) with the two signals let through; `timeout` nothing waits for
    // ever. Returns ppoll's result; -1 with EINTR when a signal came.
    int wait(std::span<pollfd> descriptors, std::optional<std::chrono::nanoseconds> timeout) const;

private:
    sigset_t previous_mask_{};
    sigset_t wait_mask_{};
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
    struct sigaction previous_pipe_ {};
};

} // namespace q8board::serve
