/*
 * Runs engine commands on one worker thread that start() launches: it hooks the port's line
 * events, then loops waiting on the quit, input and comm events with a poll timeout. Any thread
 * can post requests; they go into a deque under queue_mutex_ and are counted in posted_. The
 * worker pops them, dispatches each word list through the command table by prefix and counts them
 * in finished_, and the idle waits compare these two counts. While the thread state is starting,
 * line_poll watches the port's ring indicator and settling time, then moves the engine to ready
 * and wakes wait_until_ready.
 */
#include "engine/cldbmain.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace cldb {

namespace {

// How long the engine waits between line polls while nothing happens.
constexpr std::int64_t line_poll_interval_ms = 400;

} // namespace

// The default host can open no line: every name fails with serial_open_failed and ENOENT.
std::unique_ptr<line_backend> engine_host::open_line(const std::string& name) {
    throw serial_exception(serial_open_failed, ENOENT,
                           "no serial line named " + name + " can be opened here");
}

cldbmain::cldbmain(engine_host& host, memory_map& record, command_table commands)
    : host_(host), record_(record), commands_(std::move(commands)), context_(host, record) {
    // This write needs no state_mutex_, because the worker thread does not exist yet.
    record_.engine_state = engine_constructed;
    host_.post_notification(notify_engine_state);
}

cldbmain::~cldbmain() {
    // quit() joins the worker first, so the connection and port are torn down only once no command
    // can still be using them.
    quit();
    context_.set_connection(nullptr);
    context_.port().close();
    record_.engine_state = engine_destroyed;
    host_.post_notification(notify_engine_state);
}

void cldbmain::start() {
    // A second start() while the thread runs does nothing; after quit() has joined it the thread
    // is no longer joinable, so start() launches a new one.
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::thread([this] {
        initialise();
        run();
    });
}

void cldbmain::request_quit() {
    // Closing the port first makes a board exchange that is blocked inside a command end, so the
    // worker can get back to its event wait and take the quit event.
    context_.port().set_closing();
    events_.signal(quit_event);
}

void cldbmain::abandon_exchange() {
    context_.port().abandon_exchange();
}

void cldbmain::quit() {
    if (!thread_.joinable()) {
        return;
    }
    request_quit();
    thread_.join();
    // The queue is emptied only after the join, so it no longer races with pop_request on the
    // worker.
    drop_queue();
    {
        std::lock_guard lock(idle_mutex_);
        // Dropped requests never ran, but making the counts equal lets wait_until_idle return true
        // and gives wait_for_room zero outstanding.
        finished_ = posted_;
    }
    idle_changed_.notify_all();
}

int cldbmain::post(cldbmain* engine, const word_list& words) {
    return post(engine, engine_request{words, {}, {}});
}

int cldbmain::post(cldbmain* engine, engine_request request) {
    if (engine == nullptr) {
        return 1;
    }
    {
        std::lock_guard lock(engine->idle_mutex_);
        // posted_ goes up before the push, so the worker can never finish a request before it is
        // counted, and the unsigned posted_ - finished_ in wait_for_room never wraps.
        ++engine->posted_;
    }
    {
        std::lock_guard lock(engine->queue_mutex_);
        engine->queue_.push_back(std::move(request));
    }
    // run_queued_commands drains the whole queue on each wake, so every request posted before it
    // ran is handled by that one wake.
    engine->events_.signal(input_event);
    return 0;
}

std::optional<engine_request> cldbmain::pop_request() {
    std::lock_guard lock(queue_mutex_);
    if (queue_.empty()) {
        return std::nullopt;
    }
    engine_request request = std::move(queue_.front());
    queue_.pop_front();
    return request;
}

void cldbmain::drop_queue() {
    std::deque<engine_request> dropped;
    {
        std::lock_guard lock(queue_mutex_);
        // Completions run outside the lock, so a completion that calls post again does not block
        // on the non-recursive queue_mutex_.
        dropped.swap(queue_);
    }
    for (engine_request& request : dropped) {
        if (request.done) {
            command_result result;
            result.report(result_status::abandoned, "the debugger's engine ended before the command ran");
            request.done(std::move(result));
        }
    }
}

bool cldbmain::wait_until_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(idle_mutex_);
    return idle_changed_.wait_for(lock, timeout, [this] { return finished_ == posted_; });
}

bool cldbmain::wait_for_room(std::uint64_t limit, std::chrono::milliseconds timeout) {
    std::unique_lock lock(idle_mutex_);
    // For example, with limit 4, posted_ 10 and finished_ 7, three are outstanding and 3 < 4 ends
    // the wait.
    return idle_changed_.wait_for(lock, timeout, [&] { return posted_ - finished_ < limit; });
}

bool cldbmain::wait_until_ready(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_mutex_);
    // A lost line ends the wait at once (false): the board behind it cannot start.
    state_changed_.wait_for(lock, timeout, [this] { return thread_state_ == engine_ready || line_lost_; });
    // The predicate's own value is not returned, because a lost line also satisfies it and must
    // still give false.
    return thread_state_ == engine_ready;
}

bool cldbmain::wait_for_engine_state(std::int32_t state, std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_mutex_);
    // publish_engine_state writes the word under state_mutex_, so a change made there wakes this
    // wait.
    return state_changed_.wait_for(lock, timeout, [&] { return record_.engine_state == state; });
}

void cldbmain::publish_engine_state(std::int32_t value) {
    {
        std::lock_guard lock(state_mutex_);
        record_.engine_state = value;
    }
    state_changed_.notify_all();
}

void cldbmain::set_thread_state(std::int32_t value) {
    {
        std::lock_guard lock(state_mutex_);
        thread_state_ = value;
    }
    state_changed_.notify_all();
}

void cldbmain::initialise() {
    // The port's line events wake the run loop through comm_event, which leads to line_poll.
    context_.port().set_line_event_signal([this] { events_.signal(comm_event); });
}

void cldbmain::run() {
    set_thread_state(engine_starting);
    for (;;) {
        // Each pass overwrites the record's whole engine state word with the thread state, which
        // replaces the running-command low byte set during commands.
        publish_engine_state(thread_state_.load());
        std::int64_t poll_ms = line_poll_interval_ms;
        if (thread_state_ == engine_starting) {
            // While the board starts, the poll is the shorter of the two intervals; for example,
            // with a starting poll of 50 ms the loop polls every 50 ms instead of 400.
            poll_ms = std::min(poll_ms, context_.port().start_up().starting_poll_ms);
        }
        auto signalled = events_.wait(host_.clock().real_duration(poll_ms));
        if (!signalled) {
            // A timeout polls the line only while starting; a ready engine just waits again.
            if (thread_state_ == engine_starting) {
                line_poll();
            }
            continue;
        }
        switch (*signalled) {
        case quit_event:
            return;
        case input_event:
            run_queued_commands();
            break;
        case comm_event:
            line_poll();
            break;
        }
    }
}

void cldbmain::run_queued_commands() {
    for (;;) {
        if (events_.is_signalled(quit_event)) {
            // Quit wins over the rest of the queue; the run loop takes the quit next.
            return;
        }
        std::optional<engine_request> request = pop_request();
        if (!request) {
            return;
        }
        // Only the low byte changes, so the upper byte of the record's engine state is kept while
        // the command runs.
        set_engine_state_low_byte(engine_running_command);
        host_.ready_for_input();
        if (request->before) {
            request->before();
        }
        command_result result;
        // A request with no words but an after hook runs only its hooks; one with neither words
        // nor hook is dispatched, and dispatch reports "no command given".
        if (!request->words.empty() || !request->after) {
            result = dispatch_for_result(request->words);
        }
        // The first failed list ends the chain, and its result is the one kept.
        for (const word_list& more : request->then) {
            if (!result.ok()) {
                break;
            }
            result = dispatch_for_result(more);
        }
        if (request->after) {
            request->after(context_, result);
        }
        // A command such as a connect may have opened a new port; following it puts the engine
        // back to starting before readiness is next judged.
        follow_port_open();
        record_.publish();
        host_.command_finished(result);
        set_engine_state_low_byte(engine_ready);
        host_.ready_for_input();
        record_.modem_lines = context_.port().modem_status();
        // The completion runs before finished_ goes up, so a waiter woken by wait_until_idle knows
        // every completion has already run.
        if (request->done) {
            request->done(std::move(result));
        }
        {
            std::lock_guard lock(idle_mutex_);
            ++finished_;
        }
        idle_changed_.notify_all();
    }
}

// For example, with a current word of 0x0304 and a value of 0x05 the result is 0x0305; bits above
// 0xFF00 are dropped.
void cldbmain::set_engine_state_low_byte(std::int32_t value) {
    std::int32_t current = record_.engine_state;
    publish_engine_state((current & 0xFF00) | (value & 0xFF));
}

void cldbmain::follow_port_open() {
    serial_port& port = context_.port();
    // Each open of the port has its own tick, so a tick seen before means this open was already
    // followed; followed_open_tick_ starts at -1.
    if (!port.is_open() || port.open_tick() == followed_open_tick_) {
        return;
    }
    followed_open_tick_ = port.open_tick();
    ring_seen_ = false;
    {
        std::lock_guard lock(state_mutex_);
        line_lost_ = false;
    }
    // Only a ready engine drops back; one still starting keeps waiting as it is.
    if (thread_state_ == engine_ready) {
        set_thread_state(engine_starting);
    }
}

void cldbmain::line_poll() {
    serial_port& port = context_.port();
    if (!port.is_open()) {
        return;
    }
    follow_port_open();
    // Once the far end is gone while the board starts, waiters learn at once, the line wait is
    // rearmed and readiness is not judged.
    if (thread_state_ == engine_starting && !port.line_lost_reason().empty()) {
        {
            std::lock_guard lock(state_mutex_);
            line_lost_ = true;
        }
        state_changed_.notify_all();
        port.start_line_event_wait();
        return;
    }
    int modem = port.modem_status();
    std::int64_t now = host_.clock().now_ms();
    port.collect_line_event();
    // A negative modem status means the lines could not be read, and it counts neither as a ring
    // nor as ready.
    if (modem >= 0 && (modem & modem_ring) != 0) {
        ring_seen_ = true;
    }
    // The board counts as started once the port has been open its settling time with the ring indicator
    // clear, or as soon as a ring seen since the open has ended (the board said when its start-up was
    // over).
    bool settled = now - port.open_tick() > port.start_up().settle_after_open_ms || ring_seen_;
    // For example, with a settling time of 2000 ms and an open at tick 1000, a poll at tick 3500
    // (2500 > 2000) with the ring clear makes the engine ready. A ring seen and ended 800 ms after
    // the open does the same at once.
    if (settled && modem >= 0 && (modem & modem_ring) == 0 && thread_state_ == engine_starting) {
        // Waiters on the ready state are woken last, once the window has been told.
        publish_engine_state(engine_ready);
        host_.post_notification(notify_engine_state);
        set_thread_state(engine_ready);
    }
    // The line event wait is rearmed on every path that polled, so the next line change raises
    // comm_event again.
    port.start_line_event_wait();
}

void cldbmain::dispatch(const word_list& words) {
    dispatch_for_result(words);
}

command_result cldbmain::dispatch_for_result(const word_list& words) {
    // The result lives in the context, so commands can report into it through the context; it is
    // reset for each dispatch and returned by copy.
    command_result& result = context_.result();
    result = command_result{};
    if (words.empty()) {
        result.report(result_status::unknown_command, "no command given");
        return result;
    }
    auto commands = commands_.find(words[0]);
    if (commands.empty()) {
        result.report(result_status::unknown_command, "no command named " + words[0]);
        return result;
    }
    // The first prefix match in name order runs; for example, with "refresh", "refreshall" and
    // "reg" in the table, the word "re" selects "refresh".
    command_base& command = *commands.front();
    // An Abort meant for an earlier command does not reach this one.
    context_.port().clear_abandon();
    command.start_run();
    // It starts out true, so any command that throws counts as failed.
    bool failed = true;
    try {
        if (host_stream* connection = context_.open_connection()) {
            connection->clear();
        }
        failed = command.execute(context_, words) != 0;
        // The console gets the result line only outside GUI mode; the result stream, a null stream
        // by default, always gets it.
        if (!context_.gui_mode()) {
            command.print_result(host_.console());
            host_.console().flush();
        }
        command.print_result(result_stream());
    } catch (const serial_exception& failure) {
        // The line broke in the middle of the command (a board that started up again, a failed
        // write, noise, an Abort): the rest of the command is skipped, and the user is told why it has
        // no result.
        host_.console() << command.name() << ": the serial line failed (0x" << std::hex << failure.code()
                        << std::dec << "): " << failure.reason() << "\n";
        host_.console().flush();
        // An Abort or a quit ends the exchange with serial_exchange_abandoned and is reported as
        // abandoned; any other line error is line_lost.
        result.report(failure.code() == serial_exchange_abandoned ? result_status::abandoned
                                                                  : result_status::line_lost,
                      command.name() + ": " + failure.reason());
    } catch (const CldbException& failure) {
        // The command could not start (no board connected, an exchange this build lacks).
        host_.console() << command.name() << ": " << failure.what() << "\n";
        host_.console().flush();
        // No open connection means the command needed a board and there was none.
        result.report(context_.open_connection() == nullptr ? result_status::not_connected
                                                            : result_status::failed,
                      command.name() + ": " + failure.what());
    } catch (...) {
        host_.console() << command.name() << ": failed\n";
        host_.console().flush();
        result.report(result_status::failed, command.name() + ": failed");
    }
    if (failed) {
        ++failed_commands_;
        // report keeps the first status, so an earlier report and its message stand; a non-zero
        // execute that reported nothing becomes failed with no message.
        result.report(result_status::failed, "");
    }
    return result;
}

} // namespace cldb
