// The stop flag behind SIGINT and SIGTERM.
#include "board/serve/stop_signals.h"

#include <algorithm>
#include <csignal>

namespace q8board::serve {

namespace {

// A signal handler can reach nothing but a static; this one flag is all it sets.
volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int) {
    stop_requested = 1;
}

} // namespace

StopSignals::StopSignals() {
    stop_requested = 0;
    sigset_t stop_set;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, SIGINT);
    sigaddset(&stop_set, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_set, &previous_mask_);
    wait_mask_ = previous_mask_;
    sigdelset(&wait_mask_, SIGINT);
    sigdelset(&wait_mask_, SIGTERM);

    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_int_);
    sigaction(SIGTERM, &action, &previous_term_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
}

StopSignals::~StopSignals() {
    // Unblocking first lets a signal still pending reach our handler rather than the default action.
    sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
    sigaction(SIGPIPE, &previous_pipe_, nullptr);
}

bool StopSignals::requested() const {
    return stop_requested != 0;
}

int StopSignals::wait(std::span<pollfd> descriptors, std::optional<std::chrono::nanoseconds> timeout) const {
    timespec limit{};
    if (timeout) {
        auto length = std::max(*timeout, std::chrono::nanoseconds::zero());
        limit.tv_sec = static_cast<time_t>(length.count() / 1'000'000'000);
        limit.tv_nsec = static_cast<long>(length.count() % 1'000'000'000);
    }
    return ppoll(descriptors.data(), descriptors.size(), timeout ? &limit : nullptr, &wait_mask_);
}

} // namespace q8board::serve
