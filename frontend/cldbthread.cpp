#include "frontend/cldbthread.h"

#include "base/protocol.h"
#include "commands/command_groups.h"
#include "engine/batch.h"
#include "engine/cldbmain.h"
#include "engine/memory_map.h"
#include "frontend/gui_engine_host.h"

#include <future>
#include <iostream>

namespace nimbrel {

namespace {

bool state_is(const cldb::memory_map& record, std::int32_t value) {
    return record.engine_state == value;
}

bool engine_started(const cldb::memory_map& record) {
    return state_is(record, cldb::engine_starting) || state_is(record, cldb::engine_ready);
}

} // namespace

Cldbthread::Cldbthread(gui_engine_host& host, cldb::memory_map& record) : host_(host), record_(record) {}

bool Cldbthread::wait_engine_idle(std::chrono::milliseconds limit) const {
    std::lock_guard lock(engine_view_mutex_);
    return engine_view_ == nullptr || engine_view_->wait_until_idle(limit);
}

Cldbthread::~Cldbthread() {
    if (!thread_.joinable()) {
        return;
    }
    if (!stop(std::chrono::milliseconds(1000)) && !stop(std::chrono::seconds(10))) {
        // The owner still uses this object; every engine command ends within its own time-outs.
        std::cerr << "nimbrel: the debugger engine is slow to end; waiting for it\n";
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Cldbthread::start() {
    host_.set_ready_handler([this] { on_engine_ready_signal(); });
    thread_ = std::thread(&Cldbthread::run, this);
    owner_id_ = thread_.get_id();
}

bool Cldbthread::stop(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) {
        return true;
    }
    events_.signal(stop_event);
    std::unique_lock lock(ended_mutex_);
    if (!ended_changed_.wait_for(lock, limit, [this] { return ended_.load(); })) {
        return false;
    }
    lock.unlock();
    thread_.join();
    return true;
}

std::chrono::nanoseconds Cldbthread::real(std::int64_t clock_ms) const {
    return host_.clock().real_duration(clock_ms);
}

void Cldbthread::run() {
    engine_ = std::make_unique<cldb::cldbmain>(host_, record_, cldb::make_command_table());
    engine_->start();
    {
        std::lock_guard lock(engine_view_mutex_);
        engine_view_ = engine_.get();
    }
    for (;;) {
        std::optional<std::size_t> which = events_.wait(real(1000));
        if (!which) {
            poll_status();
        } else if (*which == stop_event) {
            break;
        } else if (*which == ready_event) {
            on_ready();
        } else {
            run_messages();
        }
    }
    {
        std::lock_guard lock(engine_view_mutex_);
        engine_view_ = nullptr;
    }
    engine_->quit();
    {
        // Messages that arrived too late still release their senders; nothing is queued any more.
        std::lock_guard lock(messages_mutex_);
        accepting_ = false;
    }
    run_messages();
    engine_.reset();
    {
        std::lock_guard lock(ended_mutex_);
        ended_ = true;
    }
    ended_changed_.notify_all();
}

void Cldbthread::post_message(std::function<void()> message) {
    {
        std::lock_guard lock(messages_mutex_);
        if (!accepting_) {
            return;
        }
        messages_.push_back(std::move(message));
    }
    events_.signal(message_event);
}

void Cldbthread::run_messages() {
    for (;;) {
        std::function<void()> message;
        {
            std::lock_guard lock(messages_mutex_);
            if (messages_.empty()) {
                return;
            }
            message = std::move(messages_.front());
            messages_.pop_front();
        }
        message();
    }
}

void Cldbthread::send_words(const cldb::word_list& words, bool typed) {
    if (std::this_thread::get_id() == owner_id_) {
        queue_words(words, typed);
        return;
    }
    auto queued = std::make_shared<std::promise<void>>();
    std::future<void> done = queued->get_future();
    {
        std::lock_guard lock(messages_mutex_);
        if (!accepting_ || !thread_.joinable()) {
            return;
        }
        messages_.push_back([this, words, typed, queued] {
            queue_words(words, typed);
            queued->set_value();
        });
    }
    events_.signal(message_event);
    done.wait();
}

void Cldbthread::queue_words(const cldb::word_list& words, bool typed) {
    if (!engine_ || !accepting_) {
        return;
    }
    bool message_pending = false;
    for (int attempt = 0; attempt < 10 && !state_is(record_, cldb::engine_ready); ++attempt) {
        auto deadline = std::chrono::steady_clock::now() + real(200);
        for (;;) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds::zero()) {
                break;
            }
            std::optional<std::size_t> which = events_.wait(left);
            if (!which) {
                break;
            }
            if (*which == stop_event) {
                events_.signal(stop_event);
                attempt = 10;
                break;
            }
            if (*which == ready_event) {
                on_ready();
                break;
            }
            // Another message: it is served by the run loop once this one is queued.
            message_pending = true;
        }
    }
    if (message_pending) {
        events_.signal(message_event);
    }
    engine_busy_ = true;
    post(words, typed);
}

void Cldbthread::post(const cldb::word_list& words, bool typed) {
    std::uint64_t number = ++posted_requests_;
    if (typed) {
        std::string echo;
        for (const std::string& word : words) {
            echo += (echo.empty() ? "" : " ") + word;
        }
        std::lock_guard lock(typed_mutex_);
        typed_requests_[number] = echo;
    }
    if (cldb::cldbmain::post(engine_.get(), words) != 0) {
        --posted_requests_;
        std::lock_guard lock(typed_mutex_);
        typed_requests_.erase(number);
    }
}

void Cldbthread::on_engine_ready_signal() {
    // The engine signals as a command starts (state 5) and as it ends (state 4); it runs the word lists
    // in the order they were posted.
    if ((record_.engine_state & 0xFF) == cldb::engine_running_command) {
        std::uint64_t number = ++started_requests_;
        std::string echo;
        bool typed = false;
        {
            std::lock_guard lock(typed_mutex_);
            if (auto found = typed_requests_.find(number); found != typed_requests_.end()) {
                typed = true;
                echo = std::move(found->second);
                typed_requests_.erase(found);
            }
        }
        host_.begin_command(!typed, echo);
    }
    if ((record_.engine_state & 0xFF) == cldb::engine_ready) {
        host_.end_command();
        std::uint64_t finished = ++finished_requests_;
        if (finished >= posted_requests_) {
            host_.post_requests_done(finished);
        }
    }
    events_.signal(ready_event);
}

void Cldbthread::on_ready() {
    engine_busy_ = (record_.engine_state & 1) != 0;
}

void Cldbthread::poll_status() {
    if (connection_result_ != connected || !started_ ||
        (record_.board_status & cldb::board_status_bit::started) == 0 || (record_.engine_state & 4) == 0 ||
        !engine_ || !engine_->wait_until_idle(std::chrono::milliseconds(0))) {
        return;
    }
    queue_words(cldb::requests::status(), false);
}

void Cldbthread::start_connection(cldb::word_list connect_words, cldb::requests::batch refresh) {
    post_message([this, connect = std::move(connect_words), refresh = std::move(refresh)] {
        connection_sequence(connect, refresh);
    });
}

void Cldbthread::abort_connection() {
    abort_.signal(0);
    // A board exchange that runs now (a noisy or silent line) ends too, within a fraction of a second.
    std::lock_guard lock(engine_view_mutex_);
    if (engine_view_ != nullptr) {
        engine_view_->abandon_exchange();
    }
}

void Cldbthread::disconnect() {
    post_message([this] {
        post(cldb::requests::disconnect());
        connection_result_ = not_connected;
    });
}

std::string Cldbthread::last_failure() const {
    std::lock_guard lock(failure_mutex_);
    return last_failure_;
}

void Cldbthread::wait_step(std::int64_t clock_ms) {
    if (abort_.wait(real(clock_ms))) {
        throw cldb::CldbException("Connection aborted");
    }
    if (events_.is_signalled(stop_event)) {
        throw cldb::CldbException("Debugger closing");
    }
}

bool Cldbthread::wait_for(const std::function<bool()>& done, std::int64_t limit_ms) {
    auto deadline = std::chrono::steady_clock::now() + real(limit_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        wait_step(10);
    }
    return true;
}

void Cldbthread::notify_state() {
    host_.post_notification(cldb::notify_engine_state);
}

void Cldbthread::connection_sequence(const cldb::word_list& connect_words,
                                     const cldb::requests::batch& refresh) {
    cldb::cldbmain* engine = engine_.get();
    auto engine_idle = [engine] { return engine->wait_until_idle(std::chrono::milliseconds(0)); };
    // Waits until the engine has run everything posted. The engine's own time-outs bound each command;
    // a fixed number of steps would fail a good connection on a loaded machine, where the engine thread
    // may get no time for a while. The abort still ends the wait at the next step.
    auto wait_until_engine_idle = [&] {
        while (!engine_idle()) {
            wait_step(10);
        }
    };
    // Waits until the engine has taken and finished everything posted and rests in state 4.
    auto wait_until_ready = [&] {
        wait_until_engine_idle();
        return wait_for([&] { return state_is(record_, cldb::engine_ready) && engine_idle(); }, 10000);
    };
    try {
        connection_result_ = not_connected;
        abort_.wait(std::chrono::nanoseconds::zero());

        // Generous: a loaded machine may give a new engine thread no time for a while.
        if (!wait_for([&] { return engine_started(record_); }, 60000)) {
            throw cldb::CldbException("Cldb not initialized");
        }

        record_.connect_phase = cldb::phase_opening_port;
        notify_state();
        post(connect_words);

        auto port_settled = [&] {
            std::int32_t port = record_.port_state;
            return port == cldb::port_serial_failure || port == cldb::port_other_failure ||
                   port == cldb::port_open;
        };
        wait_until_engine_idle();
        wait_for(port_settled, 10000);
        if (record_.port_state != cldb::port_open || !engine_started(record_)) {
            throw cldb::CldbException("Serial port open fail");
        }

        // The reset's own wait ends with the board's start-up: seconds on a real board, a moment on the
        // simulated one.
        post(cldb::requests::resetemulator());
        auto reset_settled = [&] {
            std::int32_t phase = record_.connect_phase;
            return phase == cldb::phase_board_ready || phase == cldb::phase_reset_failed;
        };
        wait_until_engine_idle();
        wait_for(reset_settled, 60000);
        if (record_.connect_phase != cldb::phase_board_ready) {
            throw cldb::CldbException("Reset Emulator Fail");
        }
        wait_until_ready();

        record_.connect_phase = cldb::phase_resetting_board;
        notify_state();
        post(cldb::requests::reset());
        record_.connect_phase = cldb::phase_status_and_version;
        notify_state();
        record_.board_in_monitor = 0;
        post(cldb::requests::status());
        // A board that came up in its flash monitor (its boot button held) answers nothing else: it is
        // connected as it is, and the window offers to start its firmware.
        const bool monitor = wait_until_ready() && record_.board_in_monitor != 0;
        if (!monitor) {
            post(cldb::requests::version());
            post(cldb::requests::header());
            post(cldb::requests::status());

            bool ready = wait_until_ready();
            const auto& version = record_.board_configuration.version().reply_buffer();
            bool preset_kept = version.size() > 2 && version[1] != 0 && version[2] == 0;
            if (!ready || preset_kept) {
                throw cldb::CldbException("No version reply from the emulator");
            }

            record_.connect_phase = cldb::phase_reading_data;
            notify_state();
            for (const cldb::word_list& words : refresh) {
                post(words);
            }
            // The reads must be done, not merely taken, before the front end counts as connected: an
            // edit made at once would otherwise be overwritten in the image by a read still queued.
            wait_until_ready();
        }

        connection_result_ = connected;
        record_.connect_phase = cldb::phase_connected;
        ++sequences_ended_;
        notify_state();
        host_.post_image_changed();
        started_ = true;
        std::lock_guard lock(failure_mutex_);
        last_failure_.clear();
    } catch (const cldb::CldbException& failure) {
        {
            std::lock_guard lock(failure_mutex_);
            last_failure_ = failure.what();
        }
        connection_result_ = connection_failed;
        notify_state();
        // A command the engine still runs must not set a phase after this one. The engine clears an
        // abandon when it takes its next command, so a command of the sequence still queued (a reset
        // that waits for its board) would run in full: the abandon is repeated until the engine has
        // run everything posted, and only then the port is closed and the phase set.
        if (engine_started(record_)) {
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            do {
                engine->abandon_exchange();
            } while (!engine->wait_until_idle(std::chrono::milliseconds(20)) &&
                     std::chrono::steady_clock::now() < give_up);
        }
        post(cldb::requests::disconnect());
        if (engine_started(record_)) {
            engine->wait_until_idle(std::chrono::seconds(30));
        }
        record_.connect_phase = cldb::phase_cannot_connect;
        ++sequences_ended_;
        notify_state();
    }
}

} // namespace nimbrel
