// The window's side of the debugger core: the owner thread creates and starts the core's session, runs
// its connection sequence and polls the board status while the target runs. Requests are posted to the
// session from any thread and return at once; completions come back queued to the window's thread.
#pragma once

#include "core/debugger_session.h"
#include "engine/command_base.h"
#include "engine/event_set.h"
#include "engine/requests.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cldb {
class memory_map;
} // namespace cldb

namespace nimbrel {

class gui_engine_host;

enum connection_result_value : int { not_connected = 0, connected = 1, connection_failed = 2 };

class Cldbthread {
public:
    // The engine will run on `record`, which must outlive this object. Nothing runs until start().
    Cldbthread(gui_engine_host& host, cldb::memory_map& record);
    // Stops the threads (at most 1000 ms, then 10 s) if stop() was not called.
    ~Cldbthread();
    Cldbthread(const Cldbthread&) = delete;
    Cldbthread& operator=(const Cldbthread&) = delete;

    // Starts the owner thread, which constructs and starts the engine.
    void start();
    // Runs on the engine thread before any request the window posts (set before start).
    void set_start_task(std::function<void(cldb::engine_context&)> task) { start_task_ = std::move(task); }
    // Stop event: the owner ends the engine and itself. Waits for the end at most `limit` (real
    // time); true when both threads have ended.
    bool stop(std::chrono::milliseconds limit);

    // Message 33000: posts the word list to the engine and returns at once, from any thread. A `typed`
    // request (the user's own command) is echoed in the Debug window with its output; every other
    // request is quiet there unless its typed result is a fault.
    void send_words(const cldb::word_list& words, bool typed = false);
    // Posts the operation; `done` gets its typed result on the window's thread (the host's thread).
    // False when no engine runs (`done` is not called).
    bool post(q8core::operation op, std::function<void(const cldb::command_result&)> done = {});
    // Runs `task` on the engine thread, the only writer of the record; `done` follows on the window's
    // thread.
    bool post_task(std::function<void(cldb::engine_context&)> task, std::function<void()> done = {});
    // Runs the connection sequence with this connect request on the owner thread; the refresh requests
    // load every view once the board is up.
    void start_connection(cldb::word_list connect_words, cldb::requests::batch refresh);
    // A running connection sequence fails at its next wait, and the engine's running board exchange is
    // abandoned.
    void abort_connection();
    // Posts "disconnect" to the engine; the connection result returns to 0.
    void disconnect();
    // A command lost the line to the board (its typed result said so): nothing more is polled until the
    // next connection sequence or a disconnect.
    bool line_lost() const { return line_lost_; }
    // How many idle seconds the owner has passed, and how many status polls it sent (the poll's tests).
    std::uint64_t idle_ticks() const { return idle_ticks_; }
    std::uint64_t polls_sent() const { return polls_sent_; }

    // Whether a word list handed to the engine has not run to its end yet; after send_words returns,
    // its word list counts.
    bool requests_pending() const { return finished_requests_.load() < posted_requests_.load(); }
    // Whether the engine had run everything handed to it so far when it had run `finished` word lists.
    bool all_posted_within(std::uint64_t finished) const { return posted_requests_.load() <= finished; }

    int connection_result() const { return connection_result_; }
    bool started() const { return started_; }
    // Cleared while the board's flash is rewritten, so the idle status poll stays out of the way.
    void set_started(bool started) { started_ = started; }
    bool engine_busy() const { return engine_busy_; }
    // Why the last connection sequence failed (empty after a success).
    std::string last_failure() const;
    // The last connection sequence's typed outcome: where it stopped, the status and the reason.
    q8core::connection_outcome last_outcome() const;
    // How many connection sequences have ended (either way); counted before their last notification, so
    // a window can tell the end of its own sequence from a phase left over from an earlier one.
    std::uint64_t sequences_ended() const { return sequences_ended_.load(); }
    // Whether the owner thread has ended.
    bool ended() const { return ended_; }
    // Waits until the engine has run every word list posted to it; true at once without an engine.
    bool wait_engine_idle(std::chrono::milliseconds limit) const;

private:
    enum event : std::size_t { stop_event = 0, ready_event = 1, message_event = 2 };

    void run();
    void run_messages();
    void post_message(std::function<void()> message);
    // Posts one word list and counts it (any thread).
    void post_words(const cldb::word_list& words, bool typed = false);
    // The engine's ready signal: a command starts quiet, and the owner looks at the engine's state
    // (engine thread).
    void on_engine_ready_signal();
    void on_ready();
    void poll_status();
    void connection_sequence(const cldb::word_list& connect_words, const cldb::requests::batch& refresh);
    void notify_state();

    gui_engine_host& host_;
    cldb::memory_map& record_;
    std::unique_ptr<q8core::debugger_session> session_;
    // The session as other threads may see it: set once it runs, cleared before it goes.
    mutable std::mutex session_view_mutex_;
    q8core::debugger_session* session_view_ = nullptr;
    cldb::event_set events_{3};
    std::mutex messages_mutex_;
    std::deque<std::function<void()>> messages_;
    std::atomic<bool> accepting_{true};
    std::thread thread_;
    std::function<void(cldb::engine_context&)> start_task_;
    std::atomic<int> connection_result_{not_connected};
    std::atomic<bool> started_{false};
    std::atomic<bool> engine_busy_{false};
    std::atomic<std::uint64_t> posted_requests_{0};
    std::atomic<std::uint64_t> finished_requests_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> line_lost_{false};
    std::atomic<std::uint64_t> idle_ticks_{0};
    std::atomic<std::uint64_t> polls_sent_{0};
    std::atomic<std::uint64_t> sequences_ended_{0};
    std::mutex ended_mutex_;
    std::condition_variable ended_changed_;
    mutable std::mutex failure_mutex_;
    std::string last_failure_;
    q8core::connection_outcome last_outcome_;
};

} // namespace nimbrel
