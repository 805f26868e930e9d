// The engine: one worker thread that takes word lists from its input queue and runs them one at a
// time through the dispatcher; between commands it watches the serial line for the end of the board's
// start-up. The front end only posts word lists and watches the shared record and notifications.
#pragma once

#include "engine/command_base.h"
#include "engine/engine_host.h"
#include "engine/event_set.h"
#include "engine/lstring_vector.h"
#include "engine/nullstream.h"
#include "link/serial_port.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace cldb {

class host_stream;
struct target_memory_database;

// Values of the thread state and of `engine_state`.
enum engine_state_value : std::int32_t {
    engine_constructed = 3,
    engine_ready = 4,
    engine_running_command = 5,
    engine_destroyed = 6,
    engine_starting = 7,
};

class cldbmain {
public:
    // Needs the shared record (memory_map) to exist. Registers the one engine, sets state 3 and posts
    // notification 14.
    explicit cldbmain(engine_host& host);
    // Stops the thread if it runs, clears the engine pointer, sets `engine_state` 6, posts 14.
    ~cldbmain();
    cldbmain(const cldbmain&) = delete;
    cldbmain& operator=(const cldbmain&) = delete;

    // Starts the engine thread (initialisation, then the run loop).
    void start();
    // Signals the quit event and waits for the thread; queued word lists are dropped.
    void quit();

    // Queues a copy of the word list and wakes the engine. Returns 1 without an engine, else 0.
    static int post(cldbmain* engine, const word_list& words);

    // Runs one word list: prefix lookup, execute, result line. Engine thread only.
    void dispatch(const word_list& words);

    // Waits until every posted word list has run; false if the time (real) passes first.
    bool wait_until_idle(std::chrono::milliseconds timeout);

    // The one engine, or null.
    static cldbmain* instance();

    // For commands (engine thread).
    host_stream* connection() const { return connection_.get(); }
    void set_connection(std::unique_ptr<host_stream> stream);
    serial_port& port() { return port_; }
    std::ostream& console() { return host_.console(); }
    std::ostream& result_stream() { return *result_stream_; }
    engine_host& host() { return host_; }
    engine_clock& clock() { return host_.clock(); }
    bool gui_mode() const { return gui_mode_; }
    void set_gui_mode(bool on) { gui_mode_ = on; }
    void post_notification(int code) { host_.post_notification(code); }
    std::int32_t thread_state() const { return thread_state_; }

private:
    enum event : std::size_t { quit_event = 0, input_event = 1, comm_event = 2 };

    void initialise();
    void run();
    void run_queued_commands();
    void line_poll();
    void set_engine_state_low_byte(std::int32_t value);

    engine_host& host_;
    target_memory_database& record_;
    std::unique_ptr<host_stream> connection_;
    serial_port port_;
    nullstream null_result_stream_;
    std::ostream* result_stream_ = &null_result_stream_;
    lstring_vector queue_;
    event_set events_{3};
    std::atomic<std::int32_t> thread_state_{engine_constructed};
    bool gui_mode_ = false;
    std::thread thread_;

    std::mutex idle_mutex_;
    std::condition_variable idle_changed_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
};

// The engine's connection stream, or throws CldbException when no board is connected: a command that
// needs the board does nothing and prints nothing then.
host_stream& require_connection();

} // namespace cldb
