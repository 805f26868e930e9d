// A scripted serial line for engine tests: the test queues reply frames, the line keeps every write.
#pragma once

#include "commands/command_groups.h"
#include "engine/batch.h"
#include "engine/cldbmain.h"
#include "engine/memory_map.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace cldb::testing_support {

using bytes = std::vector<std::uint8_t>;

// A line whose replies the test queues; every write is kept.
struct scripted_state {
    // The test thread and the engine's waits both reach this state, so every scripted_line member
    // and every fixture helper that touches it locks this mutex first.
    std::mutex mutex;
    std::vector<bytes> writes;
    std::deque<bytes> replies; // one queued reply is released per write
    // Bytes released to the engine but not read yet; read_byte takes them from the front and
    // discard_input empties the queue.
    std::deque<std::uint8_t> incoming;
    // CTS and DSR start asserted; SetUp adds the ring bit before connecting when a test wants a
    // board that is still starting.
    int modem = modem_cts | modem_dsr;
    std::vector<std::pair<bool, bool>> line_changes; // (dtr, rts) after each change
    bool dtr = false;
    bool rts = false;
};

class scripted_line : public line_backend {
public:
    explicit scripted_line(std::shared_ptr<scripted_state> state) : state_(std::move(state)) {}
    void configure(std::int32_t) override {}
    // Each write releases at most one queued reply, so a test queues one reply for each frame it
    // expects the engine to send. When nothing is queued, incoming is left as it is, and the whole
    // span is reported as written.
    std::size_t write(std::span<const std::uint8_t> data) override {
        std::lock_guard lock(state_->mutex);
        state_->writes.emplace_back(data.begin(), data.end());
        if (!state_->replies.empty()) {
            state_->incoming.insert(state_->incoming.end(), state_->replies.front().begin(),
                                    state_->replies.front().end());
            state_->replies.pop_front();
        }
        return data.size();
    }
    // Never waits: the timeout is ignored, and an empty queue gives nullopt at once.
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds) override {
        std::lock_guard lock(state_->mutex);
        if (state_->incoming.empty()) {
            return std::nullopt;
        }
        std::uint8_t byte = state_->incoming.front();
        state_->incoming.pop_front();
        return byte;
    }
    bool byte_available() override {
        std::lock_guard lock(state_->mutex);
        return !state_->incoming.empty();
    }
    int modem_status() override {
        std::lock_guard lock(state_->mutex);
        return state_->modem;
    }
    // The pair is recorded after each change, so a test can check the order of DTR and RTS
    // toggles; both start false.
    void set_dtr(bool on) override {
        std::lock_guard lock(state_->mutex);
        state_->dtr = on;
        state_->line_changes.emplace_back(state_->dtr, state_->rts);
    }
    void set_rts(bool on) override {
        std::lock_guard lock(state_->mutex);
        state_->rts = on;
        state_->line_changes.emplace_back(state_->dtr, state_->rts);
    }
    void discard_input() override {
        std::lock_guard lock(state_->mutex);
        state_->incoming.clear();
    }
    void set_line_event_signal(std::function<void()>) override {}

private:
    std::shared_ptr<scripted_state> state_;
};

class scripted_host : public engine_host {
public:
    std::ostream& console() override { return out; }
    void post_notification(int code) override {
        std::lock_guard lock(mutex);
        notifications.push_back(code);
    }
    engine_clock& clock() override { return fast_clock; }
    // Only the name "SCRIPTED" opens; any other name throws serial_open_failed. Every opened line
    // shares this host's one state.
    std::unique_ptr<line_backend> open_line(const std::string& name) override {
        if (name != "SCRIPTED") {
            throw serial_exception(serial_open_failed, 2, "no such port");
        }
        return std::make_unique<scripted_line>(state);
    }
    std::ostringstream out;
    std::mutex mutex;
    std::vector<int> notifications;
    std::shared_ptr<scripted_state> state = std::make_shared<scripted_state>();
    accelerated_engine_clock fast_clock{1000.0};
};

// ESC 'C', then the payload with each ESC doubled, then ESC 'E'; for example, payload {0x01, 0x1B}
// gives 1B 43 01 1B 1B 1B 45.
inline bytes frame(const bytes& payload) {
    bytes framed{0x1B, 0x43};
    for (std::uint8_t byte : payload) {
        framed.push_back(byte);
        if (byte == 0x1B) {
            framed.push_back(0x1B);
        }
    }
    framed.insert(framed.end(), {0x1B, 0x45});
    return framed;
}

// The same coding under ESC 'R', the board-to-host frame that queue_reply stores; for example,
// {0x00} gives 1B 52 00 1B 45.
inline bytes reply(const bytes& data) {
    bytes framed{0x1B, 0x52};
    for (std::uint8_t byte : data) {
        framed.push_back(byte);
        if (byte == 0x1B) {
            framed.push_back(0x1B);
        }
    }
    framed.insert(framed.end(), {0x1B, 0x45});
    return framed;
}

class ScriptedEngine : public ::testing::Test {
protected:
    // A board still starting up holds the ring indicator from the moment the line opens.
    virtual bool board_starting() const { return false; }

    // The ring bit is set before start so the line holds it from the moment it opens. After
    // connecting, output, writes and notifications are cleared so each test sees only its own
    // traffic.
    void SetUp() override {
        if (board_starting()) {
            host.state->modem |= modem_ring;
        }
        engine.start();
        run("connect SCRIPTED 57600");
        EXPECT_EQ(record.port_state, port_open);
        // Let the board's start-up end first (3 s of engine time): the engine announces it with
        // notification 14, which must not land inside a test's expectations.
        if (!board_starting()) {
            EXPECT_TRUE(engine.wait_until_ready(std::chrono::seconds(10)));
        }
        host.out.str("");
        std::lock_guard lock(host.state->mutex);
        host.state->writes.clear();
        host.notifications.clear();
    }
    // If the engine does not go idle within 20 s, the test fails; a failed ASSERT in this helper
    // returns from run only, and the calling test goes on.
    void run(const std::string& line) {
        cldbmain::post(&engine, split_words(line));
        ASSERT_TRUE(engine.wait_until_idle(std::chrono::seconds(20)));
    }
    // The reply is released by the next write that finds it at the front of the queue.
    void queue_reply(const bytes& data) {
        std::lock_guard lock(host.state->mutex);
        host.state->replies.push_back(reply(data));
    }
    // Returns a copy taken under the lock, so the engine can keep writing while the test inspects
    // it.
    std::vector<bytes> writes() {
        std::lock_guard lock(host.state->mutex);
        return host.state->writes;
    }
    std::string output() { return host.out.str(); }
    void clear_output() { host.out.str(""); }
    void clear_writes() {
        std::lock_guard lock(host.state->mutex);
        host.state->writes.clear();
    }
    std::vector<int> notifications() {
        std::lock_guard lock(host.mutex);
        return host.notifications;
    }

    // record and host are declared before engine, so they are built first and destroyed after it,
    // as the engine is constructed from both.
    memory_map record{"EXCHANGE"};
    scripted_host host;
    cldbmain engine{host, record, make_command_table()};
};

} // namespace cldb::testing_support
