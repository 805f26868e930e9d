// Command frames on the wire and replies through the stream, against a scripted line: what each
// command sends, how replies are decoded and printed, and what a silent line does.
#include "engine/cldbmain.h"
#include "target/memory_map.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

using namespace cldb;

namespace {

using bytes = std::vector<std::uint8_t>;

// A line whose replies the test queues; every write is kept.
struct scripted_state {
    // Guards every field below; the engine's thread reaches them through scripted_line and the
    // test thread reads and edits them directly.
    std::mutex mutex;
    std::vector<bytes> writes;
    std::deque<bytes> replies; // one queued reply is released per write
    // Bytes read_byte hands out one at a time; filled only when a write releases a queued reply.
    std::deque<std::uint8_t> incoming;
    // Starts with CTS and DSR up and ring clear; tests OR in modem_ring to make the board look
    // like it is starting.
    int modem = modem_cts | modem_dsr;
    std::vector<std::pair<bool, bool>> line_changes; // (dtr, rts) after each change
    bool dtr = false;
    bool rts = false;
};

// Keeps all its state in the shared scripted_state, so the test still sees writes and line changes
// after the engine owns the line.
class scripted_line : public line_backend {
public:
    explicit scripted_line(std::shared_ptr<scripted_state> state) : state_(std::move(state)) {}
    void configure(std::int32_t) override {}
    // Records the whole write, then releases at most one queued reply, so a command that writes
    // two frames gets its reply after the first; always reports every byte written.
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
    // Never waits: an empty queue returns nullopt at once, so a silent board is modelled by the
    // engine's own time-out on the accelerated clock.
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
    // Each DTR or RTS change appends the pair as it stands after the change, so the order of
    // toggles can be checked.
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
    // Clears only bytes already released; replies still queued stay queued for the next write.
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
    // Only "SCRIPTED" opens; any other name throws serial_open_failed, which
    // ConnectFailuresAndWordRules uses with NOSUCH. Every line opened shares the same state, so a
    // reconnect sees the same queues.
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
    // Speeds engine time 1000-fold: 20 ms of real sleep is 20 s to the engine, which keeps read
    // time-outs and board waits short.
    accelerated_engine_clock fast_clock{1000.0};
};

// Builds the command frame the engine is expected to write: ESC 'C', the payload with every 0x1B
// doubled, then ESC 'E'; for example {'A','B',0x01,0x1B} becomes 1B 43 41 42 01 1B 1B 1B 45, as
// checked at the end of RequestsOnTheWire.
bytes frame(const bytes& payload) {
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

// Same escaping as frame() but opened by ESC 'R', the framing the scripted line feeds back as a
// board reply.
bytes reply(const bytes& data) {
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

class Exchange : public ::testing::Test {
protected:
    // Connects, then clears output, writes and notifications so every test sees only the traffic
    // of its own commands.
    void SetUp() override {
        engine.start();
        run("connect SCRIPTED 57600");
        EXPECT_EQ(record.port_state, 0x8300);
        host.out.str("");
        std::lock_guard lock(host.state->mutex);
        host.state->writes.clear();
        host.notifications.clear();
    }
    // Splits the line on whitespace into words, posts them to the engine and blocks until it is
    // idle again, up to 20 s.
    void run(const std::string& line) {
        std::istringstream words(line);
        word_list list;
        for (std::string word; words >> word;) {
            list.push_back(word);
        }
        cldbmain::post(&engine, list);
        ASSERT_TRUE(engine.wait_until_idle(std::chrono::seconds(20)));
    }
    // Wraps the data in reply framing; it reaches the engine only after its next write.
    void queue_reply(const bytes& data) {
        std::lock_guard lock(host.state->mutex);
        host.state->replies.push_back(reply(data));
    }
    std::vector<bytes> writes() {
        std::lock_guard lock(host.state->mutex);
        return host.state->writes;
    }
    std::string output() { return host.out.str(); }

    // Members are destroyed in reverse order, so engine goes before the host it was built with.
    memory_map record{"EXCHANGE"};
    scripted_host host;
    cldbmain engine{host};
};

} // namespace

TEST_F(Exchange, StopSendsOneFrameAndPrintsTheRegisterRecord) {
    // Eight bytes: status, A, B, X, DSP, PC low, PC high, PSP; A4 then 01 gives PC 0x01a4.
    queue_reply({0x00, 0x1F, 0x00, 0x03, 0x20, 0xA4, 0x01, 0x10});
    // Extra words are ignored; the command still writes the single frame 'C','H'.
    run("stop extra words");
    EXPECT_EQ(writes(), std::vector<bytes>{bytes({0x1B, 0x43, 0x43, 0x48, 0x1B, 0x45})});
    EXPECT_EQ(output(), "status: 0x00  A: 0x1f  B: 0x00  X: 0x03  DSP: 0x20  PC: 0x01a4  PSP: 0x10\n");
    EXPECT_EQ(record.registers.pc, 0x01A4);
    EXPECT_EQ(record.registers.x, 0x03);
    EXPECT_EQ(host.notifications, std::vector<int>{5});
}

TEST_F(Exchange, RequestsOnTheWire) {
    struct request_case {
        const char* command;
        std::vector<bytes> payloads;
    };
    // An empty payload list means the command writes nothing: a missing value, an unknown
    // register, a bare "break clear" or a misspelt word. Values keep only their low bytes: 0x1FF
    // writes FF, 0x12345 writes 23 45, and PC goes out low byte first, then high.
    const request_case cases[] = {
        {"status", {{0x01}}},
        {"step", {{'C', 'S'}}},
        {"run", {{'C', 'R'}}},
        {"reg", {{'G', 'G'}}},
        {"reg A 0x1FF", {{'G', 'A', 0xFF}}},
        {"reg PC 0x1234", {{'G', 'L', 0x34}, {'G', 'H', 0x12}}},
        {"reg PSP 0x1B", {{'G', 'S', 0x1B}}},
        {"reg DSP 7", {{'G', 'D', 7}}},
        {"reg A", {}},
        {"reg Q 1", {}},
        {"regs", {}},
        {"break set 0x123", {{'B', 'S', 0x01, 0x23}}},
        {"break set 0x12345", {{'B', 'S', 0x23, 0x45}}},
        {"break clear 0x10", {{'B', 'C', 0x00, 0x10}}},
        {"break clear all", {{'B', 'D'}}},
        {"break clear", {}},
        {"interrupt enable", {{'I', '1'}}},
        {"interrupt on", {}},
        {"watchdog disable", {{'W', '0'}}},
        {"freeze enable", {{'F', '1'}}},
        {"osc set 0x123456", {{'O', 'S', 0x12, 0x34, 0x56}}},
        {"osc int", {{'O', 'I'}}},
        {"osc ext", {{'O', 'E'}}},
        {"generic AB 1 0x1B", {{'A', 'B', 0x01, 0x1B}}},
        {"version", {{'V'}}},
        {"versio", {}},
        {"reset", {{'R', 'M'}}},
        {"resetio", {{'R', 'I'}}},
        {"reloadfpga", {{'Q'}}},
    };
    // Writes are cleared per case so each comparison holds only that command's frames; no reply is
    // queued, so each read meets a silent line.
    for (const auto& test : cases) {
        {
            std::lock_guard lock(host.state->mutex);
            host.state->writes.clear();
        }
        run(test.command);
        std::vector<bytes> expected;
        for (const auto& payload : test.payloads) {
            expected.push_back(frame(payload));
        }
        EXPECT_EQ(writes(), expected) << test.command;
    }
    // The escape byte is doubled inside the payload, never in the markers.
    EXPECT_EQ(frame({'A', 'B', 0x01, 0x1B}), (bytes{0x1B, 0x43, 0x41, 0x42, 0x01, 0x1B, 0x1B, 0x1B, 0x45}));
}

TEST_F(Exchange, StatusWordAndItsResultLine) {
    // Status byte, then four bytes taken most significant first: 00 80 00 05 gives board_status
    // 0x00800005.
    queue_reply({0x00, 0x00, 0x80, 0x00, 0x05});
    run("status");
    EXPECT_EQ(record.board_status, 0x00800005u);
    EXPECT_EQ(output(), "status reply status 008005\n");
    // Running bit and word both changed.
    EXPECT_EQ(host.notifications, (std::vector<int>{14, 14}));
    host.out.str("");
    // The prefix "stat" prints the same result line as "status".
    run("stat");
    EXPECT_EQ(output(), "status reply status 008005\n");
}

TEST_F(Exchange, RunSetsTheRunningBitUntilTheNextStatus) {
    // Run's reply is only its status byte; the running bit 0x800000 is set by the engine itself.
    queue_reply({0x00});
    run("run");
    EXPECT_EQ(record.board_status & 0x800000u, 0x800000u);
    EXPECT_EQ(output(), "return run status 0");
    queue_reply({0x00, 0x10, 0x00, 0x00, 0x02});
    // The status reply replaces the whole word, so 10 00 00 02 leaves 0x10000002 and the running
    // bit is gone.
    run("status");
    EXPECT_EQ(record.board_status, 0x10000002u);
}

TEST_F(Exchange, EscapedReplyBytesAreDecoded) {
    // reply() doubles each 0x1B on the wire; the printed record shows each decoded back to one
    // byte.
    queue_reply({0x00, 0x1B, 0x00, 0x1B, 0x20, 0x1B, 0x00, 0x1B});
    run("reg");
    EXPECT_EQ(output(), "status: 0x00  A: 0x1b  B: 0x00  X: 0x1b  DSP: 0x20  PC: 0x001b  PSP: 0x1b\n");
}

TEST_F(Exchange, RegisterWritesAndLregwrite) {
    queue_reply({0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    run("reg A 5");
    EXPECT_EQ(output(), "status: 0x00  A: 0x05  B: 0x00  X: 0x00  DSP: 0x00  PC: 0x0000  PSP: 0x00\n");
    // A write does not update the shadow: the front end follows it with "reg".
    EXPECT_EQ(record.registers.a, 0);
    host.out.str("");
    {
        std::lock_guard lock(host.state->mutex);
        host.state->writes.clear();
    }
    // Fields in order: status, A, B, X, DSP, PC, PSP. lregwrite writes A, X, DSP, PC and PSP but
    // not B (0x22); PC 0x0567 goes as L 0x67 then H 0x05.
    record.registers = {0, 0x11, 0x22, 0x33, 0x44, 0x0567, 0x66};
    run("lregwrite");
    std::vector<bytes> expected = {frame({'G', 'A', 0x11}), frame({'G', 'X', 0x33}), frame({'G', 'D', 0x44}),
                                   frame({'G', 'L', 0x67}), frame({'G', 'H', 0x05}), frame({'G', 'S', 0x66})};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(output(), "status: 0x00  A: 0x00  B: 0x00  X: 0x00  DSP: 0x00  PC: 0x0000  PSP: 0x00\n");
}

TEST_F(Exchange, VersionResetAndSyncTexts) {
    // The text ends at the first 0x00 after the status byte, so 'z' is not printed; sync gets no
    // reply and still prints status 0.
    queue_reply({0x00, 'Q', '8', ',', 'x', 0x00, 'z'});
    run("version");
    queue_reply({0x00, 'o', 'k'});
    run("reset");
    run("sync");
    EXPECT_EQ(output(), "version reply status 0 Q8,x\nreset reply status 0 ok\nsync reply status 0\n");
}

TEST_F(Exchange, ASilentBoardEndsTheReadWithoutHanging) {
    // No reply queued: each byte wait ends after the read time-out and the old record is printed.
    run("stop");
    EXPECT_EQ(output(), "status: 0x00  A: 0x00  B: 0x00  X: 0x00  DSP: 0x00  PC: 0x0000  PSP: 0x00\n");
    // With the ring indicator up (board starting) the silent read is a read failure: no result line.
    {
        std::lock_guard lock(host.state->mutex);
        host.state->modem |= modem_ring;
    }
    host.out.str("");
    run("stop");
    EXPECT_EQ(output(), "");
}

TEST_F(Exchange, ModemStatusAndDisconnect) {
    // Only the initial CTS and DSR bits are up, so those two print 1.
    run("modemstatus");
    EXPECT_EQ(output(), "CD  =0\nDSR =1\nCTS =1\nRING=0\n");
    run("disconnect");
    // After disconnect no line is open, so the later stop prints nothing.
    EXPECT_EQ(record.port_state, -1);
    host.out.str("");
    run("stop");
    EXPECT_EQ(output(), "");
}

TEST_F(Exchange, ConnectFailuresAndWordRules) {
    // A failed open leaves no connection and sets port_state to 0x8000.
    run("connect NOSUCH 57600");
    EXPECT_EQ(record.port_state, 0x8000);
    EXPECT_EQ(engine.connection(), nullptr);
    record.port_state = 0;
    host.notifications.clear();
    // Without a speed word the connect is refused: port_state stays 0 and one notification, 14, is
    // posted.
    run("connect SCRIPTED");
    EXPECT_EQ(record.port_state, 0);
    EXPECT_EQ(host.notifications, std::vector<int>{14});
}

TEST_F(Exchange, ResetEmulatorWaitsForTheBoard) {
    run("resetemulator");
    // Lines dropped, then raised; the board (ring clear) counts as ready after more than 6 s.
    EXPECT_EQ(record.connect_phase, 0x8700);
    {
        std::lock_guard lock(host.state->mutex);
        host.state->modem |= modem_ring;
    }
    run("resetemulator");
    EXPECT_EQ(record.connect_phase, 0x8200);
}

TEST_F(Exchange, LinePollReachesReadyOnceTheRingIndicatorClears) {
    {
        std::lock_guard lock(host.state->mutex);
        host.state->modem |= modem_ring;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // 20 s of engine time
    EXPECT_EQ(engine.thread_state(), engine_starting);
    {
        std::lock_guard lock(host.state->mutex);
        host.state->modem &= ~modem_ring;
    }
    // Waits up to 400 × 5 ms of real time for the engine's own line poll to see the ring clear.
    for (int tries = 0; tries < 400 && engine.thread_state() != engine_ready; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(engine.thread_state(), engine_ready);
    EXPECT_EQ(record.engine_state, engine_ready);
}
