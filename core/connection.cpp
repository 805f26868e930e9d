// The one connection sequence of every front end: open the port, wait for the board's start-up, bring the
// board up as far as the front end needs. The waits are the engine's (the ring indicator on a real
// board; the simulated board starts at once), each cut short by an abort.
#include "core/debugger_session.h"

#include "base/cldb_exception.h"
#include "base/protocol.h"

namespace q8core {

namespace {

// A failed step of the sequence; the catch turns it into the outcome.
struct sequence_failure {
    connection_step step;
    result_status status;
    std::string message;
};

// Sequence-level stop: an abort or the session ending.
struct sequence_aborted {};

bool engine_started(const cldb::memory_map& record) {
    const std::int32_t state = record.engine_state;
    return state == cldb::engine_starting || state == cldb::engine_ready ||
           (state & 0xFF) == cldb::engine_running_command;
}

// How long the board's start-up may take after the port opens (clock time): the window's reset has a
// wait of its own first.
constexpr std::int64_t start_up_limit_ms = 15000;
constexpr std::int64_t settle_limit_ms = 10000;
// Generous: a loaded machine may give a new engine thread no time for a while.
constexpr std::int64_t engine_start_limit_ms = 60000;

} // namespace

command_result debugger_session::sequence_call(operation op) {
    waited outcome = post_and_wait(std::move(op), no_limit, true);
    if (!outcome.result || outcome.aborted) {
        throw sequence_aborted{};
    }
    return std::move(*outcome.result);
}

bool debugger_session::wait_for_start_up(std::int64_t clock_ms) {
    const auto deadline = std::chrono::steady_clock::now() + host_->clock().real_duration(clock_ms);
    while (!engine_->wait_until_ready(std::chrono::milliseconds(10))) {
        if (abort_.is_signalled(0)) {
            throw sequence_aborted{};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
    return true;
}

void debugger_session::set_phase(std::int32_t phase, const phase_changed& on_phase) {
    sequence_call(
        {{},
         [phase](cldb::engine_context& context, command_result&) { context.record().connect_phase = phase; },
         {}});
    if (on_phase) {
        on_phase();
    }
}

connection_outcome debugger_session::connect(const connection_request& request,
                                             const phase_changed& on_phase) {
    // An abort meant for an earlier sequence does not reach this one.
    abort_.wait(std::chrono::nanoseconds::zero());
    const bool whole_board = request.depth == bring_up::whole_board;
    connection_outcome outcome;
    try {
        const auto deadline =
            std::chrono::steady_clock::now() + host_->clock().real_duration(engine_start_limit_ms);
        while (!engine_started(*record_)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw sequence_failure{connection_step::engine, result_status::failed,
                                       "Cldb not initialized"};
            }
            if (abort_.wait(std::chrono::milliseconds(10))) {
                throw sequence_aborted{};
            }
        }
        if (whole_board) {
            set_phase(cldb::phase_opening_port, on_phase);
        }
        command_result opened = sequence_call(ops::words(request.connect_words));
        if (record_->port_state != cldb::port_open) {
            throw sequence_failure{connection_step::open_port,
                                   opened.ok() ? result_status::failed : opened.status,
                                   opened.message.empty() ? "Serial port open fail" : opened.message};
        }
        outcome = bring_up_board(request, on_phase);
    } catch (const sequence_failure& failure) {
        outcome.step = failure.step;
        outcome.status = failure.status;
        outcome.message = failure.message;
    } catch (const sequence_aborted&) {
        outcome.step = connection_step::engine;
        outcome.status = result_status::abandoned;
        outcome.message = "Connection aborted";
    }
    if (!outcome.ok() && whole_board) {
        if (request.on_failure) {
            request.on_failure(outcome);
        }
        // Nothing of the failed sequence may set a phase after this one: the port is closed once the
        // engine has run everything posted.
        engine_->abandon_exchange();
        post(ops::disconnect());
        post_task([](cldb::engine_context& context) {
            context.record().connect_phase = cldb::phase_cannot_connect;
        });
        engine_->wait_until_idle(std::chrono::seconds(30));
    }
    return outcome;
}

connection_outcome debugger_session::bring_up_board(const connection_request& request,
                                                    const phase_changed& on_phase) {
    connection_outcome outcome;
    switch (request.depth) {
    case bring_up::open_only:
        wait_for_start_up(start_up_limit_ms);
        return outcome;
    case bring_up::stop_target:
    case bring_up::read_status: {
        wait_for_start_up(start_up_limit_ms);
        const bool stop = request.depth == bring_up::stop_target;
        command_result answered = sequence_call(stop ? ops::stop() : ops::status());
        if (!answered.ok()) {
            throw sequence_failure{connection_step::identify, answered.status,
                                   answered.message.empty() ? "no reply" : answered.message};
        }
        outcome.mode = mode_of(answered);
        return outcome;
    }
    case bring_up::whole_board:
        break;
    }
    // The reset's own wait ends with the board's start-up: seconds on a real board, a moment on the
    // simulated one.
    sequence_call(ops::words(cldb::requests::resetemulator()));
    if (record_->connect_phase != cldb::phase_board_ready) {
        throw sequence_failure{connection_step::reset_board, result_status::no_reply, "Reset Emulator Fail"};
    }
    wait_for_start_up(settle_limit_ms);

    set_phase(cldb::phase_resetting_board, on_phase);
    sequence_call(ops::words(cldb::requests::reset()));
    set_phase(cldb::phase_status_and_version, on_phase);
    sequence_call({{},
                   [](cldb::engine_context& context, command_result&) {
                       context.record().board_in_monitor = 0;
                       // A mark in the version reply that only a reply of this sequence replaces: nothing
                       // read from an earlier board counts.
                       auto& version = context.record().board_configuration.version().reply_buffer();
                       version[1] = 0xFF;
                       version[2] = 0;
                   },
                   {}});
    // A board that came up in its flash monitor (its boot button held) answers nothing else: it is
    // connected as it is, and the front end offers to start its firmware.
    command_result status = sequence_call(ops::status());
    const bool monitor = wait_for_start_up(settle_limit_ms) && mode_of(status) == board_mode::monitor;
    if (monitor) {
        outcome.mode = board_mode::monitor;
    } else {
        sequence_call(ops::identity());
        sequence_call(ops::words(cldb::requests::header()));
        sequence_call(ops::status());
        const bool ready = wait_for_start_up(settle_limit_ms);
        const cldb::emulator_target_configuration board = record_->published_board_configuration();
        const auto& version = board.version().reply_buffer();
        const bool preset_kept = version.size() > 2 && version[1] != 0 && version[2] == 0;
        if (!ready || preset_kept) {
            throw sequence_failure{connection_step::identify, result_status::no_reply,
                                   "No version reply from the emulator"};
        }
        set_phase(cldb::phase_reading_data, on_phase);
        for (const cldb::word_list& words : request.view_reads) {
            post(ops::words(words));
        }
        // The reads must be done, not merely taken, before the front end counts as connected: an edit
        // made at once would otherwise be overwritten in the image by a read still queued.
        sequence_call({{}, [](cldb::engine_context&, command_result&) {}, {}});
    }
    if (request.on_connected) {
        request.on_connected(outcome);
    }
    set_phase(cldb::phase_connected, on_phase);
    return outcome;
}

} // namespace q8core
