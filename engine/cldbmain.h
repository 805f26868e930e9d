// The engine: one worker thread that takes word lists from its input queue and runs them one at a
// time through the dispatcher; between commands it watches the serial line for the end of the board's
// start-up. The front end only posts word lists and watches the shared record and notifications.
#pragma once

#include "base/protocol.h"
#include "engine/command_base.h"
#include "engine/command_result.h"
#include "engine/engine_context.h"
#include "engine/engine_host.h"
#include "engine/event_set.h"
#include "engine/nullstream.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace cldb {

// One posted piece of work: a word list to dispatch (none: only the hooks run), what runs on the engine
// thread after it (a typed operation takes its values from the record there), the completion, called
// on the engine thread with the result (the front end moves it to its own thread), and what runs just
// before the command (the window echoes a typed command there).
struct engine_request {
    word_list words;
    std::function<void(engine_context&, command_result&)> after;
    std::function<void(command_result)> done;
    std::function<void()> before;
    // More word lists run as part of the same request, in order, up to the first that fails.
    std::vector<word_list> then;
};

class cldbmain {
public:
    // Runs the commands of the table against the record and the host's line; sets state 3 and posts
    // notification 14.
    cldbmain(engine_host& host, memory_map& record, command_table commands);
    // Stops the thread if it runs, sets `engine_state` 6, posts 14.
    ~cldbmain();
    cldbmain(const cldbmain&) = delete;
    cldbmain& operator=(const cldbmain&) = delete;

    // Starts the engine thread (initialisation, then the run loop).
    void start();
    // Signals the quit event and waits for the thread; queued word lists are dropped.
    void quit();
    // Signals the quit event without waiting; quit() then waits for the thread. The running board
    // exchange is abandoned (within a fraction of a second), and so is every later one.
    void request_quit();
    // Any thread: the running command's board exchange ends now with "abandoned" (the window's Abort).
    void abandon_exchange();

    // Queues a copy of the word list and wakes the engine. Returns 1 without an engine, else 0.
    static int post(cldbmain* engine, const word_list& words);
    // Queues the request; its completion runs once it has run, or with "abandoned" when the engine quits
    // before it. Returns 1 without an engine (the completion is not called), else 0.
    static int post(cldbmain* engine, engine_request request);

    // Runs one word list: prefix lookup, execute, result line. Engine thread only.
    void dispatch(const word_list& words);
    // The same, and the command's typed result.
    command_result dispatch_for_result(const word_list& words);

    // Waits until every posted word list has run; false if the time (real) passes first.
    bool wait_until_idle(std::chrono::milliseconds timeout);
    // Waits until fewer than `limit` posted word lists wait or run, so a producer reads ahead only that
    // far; false if the time (real) passes first.
    bool wait_for_room(std::uint64_t limit, std::chrono::milliseconds timeout);
    // Waits until the engine thread has seen the board's start-up end (thread state 4); false if the
    // time (real) passes first, or at once when the line's far end has closed the connection.
    bool wait_until_ready(std::chrono::milliseconds timeout);
    // Waits until the record's engine state word holds `state`; false if the time (real) passes first.
    bool wait_for_engine_state(std::int32_t state, std::chrono::milliseconds timeout);

    // What the commands act on. Engine thread only, once started.
    engine_context& context() { return context_; }
    const command_table& commands() const { return commands_; }
    std::ostream& result_stream() { return *result_stream_; }
    void set_gui_mode(bool on) { context_.set_gui_mode(on); }
    std::int32_t thread_state() const { return thread_state_; }
    // How many commands did not happen or failed (a non-zero execute result, a failed line, a board
    // that was not connected) since the engine was made. Any thread.
    std::uint64_t failed_commands() const { return failed_commands_; }

private:
    enum event : std::size_t { quit_event = 0, input_event = 1, comm_event = 2 };

    void initialise();
    void run();
    void run_queued_commands();
    void line_poll();
    // A port opened by the last command (a new connect) has a board that may be starting: the engine
    // waits for it again, as after its own start.
    void follow_port_open();
    void set_engine_state_low_byte(std::int32_t value);

    engine_host& host_;
    memory_map& record_;
    command_table commands_;
    engine_context context_;
    nullstream null_result_stream_;
    std::ostream* result_stream_ = &null_result_stream_;
    // The posted requests in order (any thread pushes, the engine thread pops).
    std::mutex queue_mutex_;
    std::deque<engine_request> queue_;
    std::optional<engine_request> pop_request();
    // Ends every request still queued with "abandoned" (the engine is quitting).
    void drop_queue();
    event_set events_{3};
    std::atomic<std::int32_t> thread_state_{engine_constructed};
    // The open of the port the engine last followed, and whether the board on it has rung since: a
    // board seen starting is up when its ring ends, with no fixed settling time (engine thread).
    std::int64_t followed_open_tick_ = -1;
    bool ring_seen_ = false;
    // The open line's far end is gone: waiting for the board to start would be in vain.
    bool line_lost_ = false; // guarded by state_mutex_
    std::thread thread_;
    std::atomic<std::uint64_t> failed_commands_{0};

    // Wakes the waits on the thread state and the record's engine state word.
    void publish_engine_state(std::int32_t value);
    void set_thread_state(std::int32_t value);

    std::mutex state_mutex_;
    std::condition_variable state_changed_;

    std::mutex idle_mutex_;
    std::condition_variable idle_changed_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
};

} // namespace cldb
