#include "frontend/cldbthread.h"

#include "base/protocol.h"
#include "engine/memory_map.h"
#include "frontend/gui_engine_host.h"

#include <QMetaObject>

#include <iostream>

namespace nimbrel {

Cldbthread::Cldbthread(gui_engine_host& host, cldb::memory_map& record) : host_(host), record_(record) {}

bool Cldbthread::wait_engine_idle(std::chrono::milliseconds limit) const {
    std::lock_guard lock(session_view_mutex_);
    return session_view_ == nullptr || session_view_->wait_until_idle(limit);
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
    host_.set_line_lost_handler([this] { line_lost_ = true; });
    thread_ = std::thread(&Cldbthread::run, this);
}

bool Cldbthread::stop(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) {
        return true;
    }
    events_.signal(stop_event);
    {
        // A connection sequence that runs now ends at its next wait.
        std::lock_guard lock(session_view_mutex_);
        if (session_view_ != nullptr) {
            session_view_->abort();
        }
    }
    std::unique_lock lock(ended_mutex_);
    if (!ended_changed_.wait_for(lock, limit, [this] { return ended_.load(); })) {
        return false;
    }
    lock.unlock();
    thread_.join();
    return true;
}

void Cldbthread::run() {
    session_ = std::make_unique<q8core::debugger_session>(host_, record_);
    session_->start();
    if (start_task_) {
        // Queued before the window can post anything.
        session_->post_task(start_task_);
    }
    {
        std::lock_guard lock(session_view_mutex_);
        session_view_ = session_.get();
    }
    for (;;) {
        std::optional<std::size_t> which = events_.wait(host_.clock().real_duration(1000));
        if (!which) {
            poll_status();
            ++idle_ticks_;
        } else if (*which == stop_event) {
            break;
        } else if (*which == ready_event) {
            on_ready();
        } else {
            run_messages();
        }
    }
    {
        std::lock_guard lock(session_view_mutex_);
        session_view_ = nullptr;
    }
    {
        // Messages that arrived too late are dropped; nothing is queued any more.
        std::lock_guard lock(messages_mutex_);
        accepting_ = false;
    }
    session_->quit();
    run_messages();
    session_.reset();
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

bool Cldbthread::post(q8core::operation op, std::function<void(const cldb::command_result&)> done) {
    std::lock_guard lock(session_view_mutex_);
    if (session_view_ == nullptr || !accepting_) {
        return false;
    }
    ++posted_requests_;
    engine_busy_ = true;
    op.done = [this, done = std::move(done)](cldb::command_result result) {
        if (done) {
            // The window's objects live on its thread: the result goes there, in order with the output
            // and notifications the command sent before it.
            QMetaObject::invokeMethod(
                &host_, [done, result = std::move(result)] { done(result); }, Qt::QueuedConnection);
        }
        std::uint64_t finished = ++finished_requests_;
        if (finished >= posted_requests_) {
            host_.post_requests_done(finished);
        }
    };
    if (!session_view_->post(std::move(op))) {
        --posted_requests_;
        return false;
    }
    return true;
}

bool Cldbthread::post_task(std::function<void(cldb::engine_context&)> task, std::function<void()> done) {
    return post(
        {{},
         [task = std::move(task)](cldb::engine_context& context, cldb::command_result&) { task(context); },
         {}},
        [done = std::move(done)](const cldb::command_result&) {
            if (done) {
                done();
            }
        });
}

void Cldbthread::send_words(const cldb::word_list& words, bool typed) {
    post_words(words, typed);
}

void Cldbthread::post_words(const cldb::word_list& words, bool typed) {
    q8core::operation op = q8core::ops::words(words);
    if (typed) {
        std::string echo;
        for (const std::string& word : words) {
            echo += (echo.empty() ? "" : " ") + word;
        }
        op.before = [this, echo] { host_.begin_command(false, echo); };
    }
    post(std::move(op));
}

void Cldbthread::on_engine_ready_signal() {
    // The engine signals as a command starts (state 5) and as it ends (state 4): every command starts
    // quiet (a typed one then says so) and its output is handed over at its end.
    if ((record_.engine_state & 0xFF) == cldb::engine_running_command) {
        host_.begin_command(true, "");
    }
    if ((record_.engine_state & 0xFF) == cldb::engine_ready) {
        host_.end_command();
    }
    events_.signal(ready_event);
}

void Cldbthread::on_ready() {
    engine_busy_ = (record_.engine_state & 1) != 0;
}

void Cldbthread::poll_status() {
    if (connection_result_ != connected || !started_ || line_lost_ ||
        (record_.board_status & cldb::board_status_bit::started) == 0 || (record_.engine_state & 4) == 0 ||
        !session_ || !session_->wait_until_idle(std::chrono::milliseconds(0))) {
        return;
    }
    ++polls_sent_;
    post_words(cldb::requests::status(), false);
}

void Cldbthread::start_connection(cldb::word_list connect_words, cldb::requests::batch refresh) {
    post_message([this, connect = std::move(connect_words), refresh = std::move(refresh)] {
        connection_sequence(connect, refresh);
    });
}

void Cldbthread::abort_connection() {
    // A board exchange that runs now (a noisy or silent line) ends too, within a fraction of a second.
    std::lock_guard lock(session_view_mutex_);
    if (session_view_ != nullptr) {
        session_view_->abort();
    }
}

void Cldbthread::disconnect() {
    // The window stops counting the board as connected (or its line as lost) at once; the port closes
    // once the engine has run what was queued before.
    connection_result_ = not_connected;
    line_lost_ = false;
    post_message([this] {
        post_words(cldb::requests::disconnect());
        connection_result_ = not_connected;
        notify_state();
    });
}

std::string Cldbthread::last_failure() const {
    std::lock_guard lock(failure_mutex_);
    return last_failure_;
}

q8core::connection_outcome Cldbthread::last_outcome() const {
    std::lock_guard lock(failure_mutex_);
    return last_outcome_;
}

void Cldbthread::notify_state() {
    host_.post_notification(cldb::notify_engine_state);
}

void Cldbthread::connection_sequence(const cldb::word_list& connect_words,
                                     const cldb::requests::batch& refresh) {
    connection_result_ = not_connected;
    line_lost_ = false;
    // The sequence counts as one request of the window's, so the window waits for it as for the others.
    ++posted_requests_;
    q8core::connection_request request(connect_words, q8core::bring_up::whole_board, refresh);
    request.on_failure = [this](const q8core::connection_outcome& failed) {
        {
            std::lock_guard lock(failure_mutex_);
            last_outcome_ = failed;
            last_failure_ = failed.step == q8core::connection_step::open_port ? "Serial port open fail"
                            : events_.is_signalled(stop_event)                ? "Debugger closing"
                                                                              : failed.message;
        }
        connection_result_ = connection_failed;
        notify_state();
    };
    request.on_connected = [this](const q8core::connection_outcome& up) {
        {
            std::lock_guard lock(failure_mutex_);
            last_failure_.clear();
            last_outcome_ = up;
        }
        connection_result_ = connected;
        ++sequences_ended_;
    };
    host_.set_connecting(true);
    q8core::connection_outcome outcome = session_->connect(request, [this] { notify_state(); });
    host_.set_connecting(false);
    if (outcome.ok()) {
        host_.post_image_changed();
        started_ = true;
    } else {
        ++sequences_ended_;
        notify_state();
    }
    std::uint64_t finished = ++finished_requests_;
    if (finished >= posted_requests_) {
        host_.post_requests_done(finished);
    }
}

} // namespace nimbrel
