// The debugger core: one session owns the shared record, the host and the engine, and is the one way the
// console, the debug adapter and the window reach the board. Operations are posted (the call returns at
// once, the completion follows) or called (the caller waits: never the window's thread).
#pragma once

#include "core/operations.h"
#include "engine/cldbmain.h"
#include "engine/engine_host.h"
#include "engine/event_set.h"
#include "engine/memory_map.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace q8core {

// Where a connection sequence stopped, and why, as the front ends act on it.
enum class connection_step { engine, open_port, reset_board, identify, read_views, done };

// How far the one connection sequence goes after the port opened and the board's start-up ended.
enum class bring_up {
    open_only,   // the console: the user's script goes on
    stop_target, // a launch: the target is stopped, which proves the board answers
    read_status, // an attach: the board's status is read, the target is left as it is
    whole_board, // the window: reset the board, read status, version and header, then the views
};

struct connection_outcome {
    connection_step step = connection_step::done; // done: connected
    result_status status = result_status::ok;
    std::string message; // the reason, for the user
    board_mode mode = board_mode::firmware;
    bool ok() const { return step == connection_step::done; }
};

struct connection_request {
    connection_request(cldb::word_list words, bring_up how, cldb::requests::batch reads = {})
        : connect_words(std::move(words)), depth(how), view_reads(std::move(reads)) {}

    // The connect command's words (requests::connect(port, baud), or the console's own line).
    cldb::word_list connect_words;
    bring_up depth = bring_up::open_only;
    // whole_board: the reads that fill the views once the board is up.
    cldb::requests::batch view_reads;
    // whole_board: called once the sequence failed, before the port is closed and the failed phase set.
    std::function<void(const connection_outcome&)> on_failure;
    // whole_board: called once the board is up, before the connected phase is set.
    std::function<void(const connection_outcome&)> on_connected;
};

class debugger_session {
public:
    using completion = std::function<void(command_result)>;
    // Called as the connection sequence passes a phase (the record's connect_phase holds it).
    using phase_changed = std::function<void()>;
    static constexpr std::chrono::milliseconds no_limit = std::chrono::milliseconds::max();

    // The session with a host of its own (the console, the adapter) or one the front end keeps (the
    // window's, which also carries its Qt signals); the record is the session's own or the window's.
    explicit debugger_session(std::unique_ptr<cldb::engine_host> host);
    debugger_session(cldb::engine_host& host, cldb::memory_map& record);
    ~debugger_session();
    debugger_session(const debugger_session&) = delete;
    debugger_session& operator=(const debugger_session&) = delete;

    // Starts the engine thread; quit() ends it (requests still queued complete as abandoned).
    void start();
    void quit();

    // Queues the operation and returns at once; `done` runs on the engine thread with the result (a
    // front end moves it to its own thread). False when the engine has ended (`done` is not called).
    bool post(operation op, completion done = {});
    // Runs a function on the engine thread between commands, the only thread that writes the record.
    bool post_task(std::function<void(cldb::engine_context&)> task, completion done = {});
    // Posts and waits for the result. Past `limit` (real time) the board exchange is abandoned and the
    // result says so; an abort() ends the wait the same way.
    command_result call(operation op, std::chrono::milliseconds limit = no_limit);

    // The one connection sequence (runs on the caller's thread, never the window's): opens the port,
    // waits for the board's start-up (the ring indicator on a real board, none on the simulated one) and
    // brings the board up as far as the request asks.
    connection_outcome connect(const connection_request& request, const phase_changed& on_phase = {});
    // Any thread: a running connection sequence fails at its next wait, the running exchange is abandoned.
    void abort();
    // Any thread: only the running board exchange ends ("abandoned").
    void abandon_exchange();

    // The shared record; other threads only read it, after a completion or notification.
    const cldb::memory_map& record() const { return *record_; }
    cldb::memory_map& record() { return *record_; }
    cldb::engine_host& host() { return *host_; }
    bool running() const { return engine_ != nullptr; }
    // How many commands failed or did not happen (the console's exit status).
    std::uint64_t failed_commands() const;
    bool wait_until_idle(std::chrono::milliseconds limit) const;
    bool wait_for_room(std::uint64_t limit, std::chrono::milliseconds timeout) const;
    // Whether the engine has seen the board's start-up end.
    bool wait_until_ready(std::chrono::milliseconds limit) const;

private:
    // Waits for the board's start-up after an open (clock time); false when it did not end in time.
    bool wait_for_start_up(std::int64_t clock_ms);
    // Sets the record's connect phase on the engine thread and tells the front end.
    void set_phase(std::int32_t phase, const phase_changed& on_phase);
    connection_outcome bring_up_board(const connection_request& request, const phase_changed& on_phase);
    // A call during the connection sequence: throws when aborted or quitting.
    command_result sequence_call(operation op);
    // The one post-and-wait under call and sequence_call. Past `limit`, or once the session's abort is
    // signalled when `watch_abort`, the running exchange is abandoned until the command ends.
    struct waited {
        std::optional<command_result> result; // empty: the engine has ended and took nothing
        bool past_limit = false;
        bool aborted = false;
    };
    waited post_and_wait(operation op, std::chrono::milliseconds limit, bool watch_abort);

    std::unique_ptr<cldb::engine_host> owned_host_;
    cldb::engine_host* host_;
    std::unique_ptr<cldb::memory_map> owned_record_;
    cldb::memory_map* record_;
    std::unique_ptr<cldb::cldbmain> engine_;
    mutable cldb::event_set abort_{1};
};

} // namespace q8core
