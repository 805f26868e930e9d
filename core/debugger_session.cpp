/*
 * Builds the engine over a host and a record and is the path every request takes into it. The host
 * and record are either made here and owned, or lent by the caller. `post` attaches the completion
 * to the request and queues it, and `post_task` wraps a plain function as a request with no words.
 * `call` sits on `post_and_wait`, which blocks on state shared with the completion, abandoning the
 * board exchange once the limit passes or, when asked, once the abort event is signalled. `quit`
 * and `abort` signal that event; the rest forward to the engine.
 */
#include "core/debugger_session.h"

#include "commands/command_groups.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace q8core {

// Members are initialized in declaration order, and each owned pointer is declared before its raw
// pointer, so `host_` and `record_` take the addresses of the objects just made here; reordering
// the declarations would store null.
debugger_session::debugger_session(std::unique_ptr<cldb::engine_host> host)
    : owned_host_(std::move(host)), host_(owned_host_.get()),
      owned_record_(std::make_unique<cldb::memory_map>("NIMBRELSHARED")), record_(owned_record_.get()) {
    engine_ = std::make_unique<cldb::cldbmain>(*host_, *record_, cldb::make_command_table());
}

// Borrowed host and record: the owned pointers stay empty, so the caller must keep both alive
// longer than the session.
debugger_session::debugger_session(cldb::engine_host& host, cldb::memory_map& record)
    : host_(&host), record_(&record) {
    engine_ = std::make_unique<cldb::cldbmain>(*host_, *record_, cldb::make_command_table());
}

debugger_session::~debugger_session() {
    // Ends the engine thread while the host and record it uses still exist; `engine_` is declared
    // last, so it is also destroyed before them.
    quit();
}

void debugger_session::start() {
    if (engine_) {
        engine_->start();
    }
}

void debugger_session::quit() {
    if (engine_) {
        // The abort is signalled before the engine quits, so a wait that watches it starts
        // abandoning its exchange rather than waiting on a command that may never finish.
        abort_.signal(0);
        engine_->quit();
    }
}

bool debugger_session::post(operation op, completion done) {
    // An empty `done` leaves a completion the operation already carries; a given one replaces it.
    if (done) {
        op.done = std::move(done);
    }
    // Zero from the engine's post means the request was queued.
    return cldb::cldbmain::post(engine_.get(), std::move(op)) == 0;
}

bool debugger_session::post_task(std::function<void(cldb::engine_context&)> task, completion done) {
    // A request with no words whose after-hook runs the task; the result passed to the completion
    // is whatever the engine filled in.
    return post({{},
                 [task = std::move(task)](cldb::engine_context& context, command_result&) { task(context); },
                 std::move(done)});
}

debugger_session::waited debugger_session::post_and_wait(operation op, std::chrono::milliseconds limit,
                                                         bool watch_abort) {
    // The completion captures this through a `shared_ptr`, so the state outlives whichever side,
    // waiter or engine thread, finishes last.
    struct waiter {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<command_result> result;
    };
    auto state = std::make_shared<waiter>();
    waited outcome;
    if (!post(std::move(op), [state](command_result result) {
            {
                std::lock_guard lock(state->mutex);
                state->result = std::move(result);
            }
            state->changed.notify_all();
        })) {
        // Not queued: `result` stays empty, which `call` reports as the engine having ended.
        return outcome;
    }
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(state->mutex);
    for (;;) {
        // An abort is looked for often; a limit only needs its own slice.
        const auto slice = watch_abort          ? std::chrono::milliseconds(10)
                           : outcome.past_limit ? std::chrono::milliseconds(100)
                                                : std::min(limit, std::chrono::milliseconds(1000));
        // The predicate covers a result set before the wait began and spurious wakeups. Slices,
        // traced: watching an abort, every 10 ms; a 250 ms limit not yet passed, 250 ms;
        // `no_limit`, 1000 ms; after the limit passed, 100 ms, so the abandon is repeated often.
        if (state->changed.wait_for(lock, slice, [&] { return state->result.has_value(); })) {
            break;
        }
        if (watch_abort && !outcome.aborted && abort_.is_signalled(0)) {
            outcome.aborted = true;
        }
        // `no_limit` never counts as passed, so such a wait ends only with a result or an abort.
        if (!outcome.past_limit && limit != no_limit && std::chrono::steady_clock::now() - start >= limit) {
            outcome.past_limit = true;
        }
        if (outcome.aborted || outcome.past_limit) {
            // The board keeps the command waiting past every time-out it should have, or the caller has
            // given up: end the exchange, again until the engine reaches the command (it clears an
            // abandon as each command starts).
            engine_->abandon_exchange();
        }
    }
    // The loop leaves only when the predicate saw a result, so this holds a value.
    outcome.result = std::move(*state->result);
    return outcome;
}

command_result debugger_session::call(operation op, std::chrono::milliseconds limit) {
    waited outcome = post_and_wait(std::move(op), limit, false);
    // Empty means the engine took nothing, so the caller gets an abandoned result instead of an
    // empty one.
    if (!outcome.result) {
        command_result ended;
        ended.report(result_status::abandoned, "the debugger's engine has ended");
        return ended;
    }
    command_result result = std::move(*outcome.result);
    // Past the limit the status is timed_out even if the command later ended well; with a 500 ms
    // limit the message reads "the command did not end within 500 ms".
    if (outcome.past_limit) {
        result.status = result_status::timed_out;
        result.message = "the command did not end within " + std::to_string(limit.count()) + " ms";
    }
    return result;
}

void debugger_session::abort() {
    // The signal is seen by a connection sequence at its next wait and by any `post_and_wait`
    // watching it; the abandon ends the exchange under way now.
    abort_.signal(0);
    abandon_exchange();
}

void debugger_session::abandon_exchange() {
    if (engine_) {
        engine_->abandon_exchange();
    }
}

std::uint64_t debugger_session::failed_commands() const {
    return engine_->failed_commands();
}

bool debugger_session::wait_until_idle(std::chrono::milliseconds limit) const {
    return engine_->wait_until_idle(limit);
}

bool debugger_session::wait_for_room(std::uint64_t limit, std::chrono::milliseconds timeout) const {
    return engine_->wait_for_room(limit, timeout);
}

bool debugger_session::wait_until_ready(std::chrono::milliseconds limit) const {
    return engine_->wait_until_ready(limit);
}

} // namespace q8core
