// The board's line: start-up and reset through DTR/RTS with the ring indicator, the boot button,
// frame decoding and the frame record, reply faults, line speed, read time-outs and threads.
#include <thread>

#include "board_harness.h"

namespace q8board::testing {
namespace {

TEST(BoardLines, RingShowsPowerUpAndEveryResetForTwoSecondsOfBoardTime) {
    auto clock = std::make_shared<ManualBoardClock>();
    Board board(clock);
    EXPECT_EQ(board.modem_status(), 0xF0);
    clock->advance(1999ms);
    EXPECT_EQ(board.modem_status(), 0xF0);
    clock->advance(1ms);
    EXPECT_EQ(board.modem_status(), 0xB0);

    // Dropping one line does nothing; dropping both holds the board in reset; raising one restarts it.
    board.set_dtr(false);
    EXPECT_EQ(board.modem_status(), 0xB0);
    board.set_rts(false);
    EXPECT_EQ(board.modem_status(), 0xF0);
    clock->advance(200ms);
    board.set_lines(true, true);
    clock->advance(1900ms);
    EXPECT_EQ(board.modem_status(), 0xF0);
    clock->advance(100ms);
    EXPECT_EQ(board.modem_status(), 0xB0);
}

TEST(BoardLines, AnAcceleratedClockRunsTheStartUpFast) {
    auto clock = std::make_shared<AcceleratedBoardClock>(1000.0);
    Board board(clock);
    // Held in reset the board is still starting however long a loaded machine keeps this thread
    // waiting (the power-up's 2 s are only 2 ms here).
    board.set_lines(false, false);
    EXPECT_NE(board.modem_status() & modem_ring, 0);
    board.set_lines(true, true);
    // The 2 s start-up passes on the board's clock, in 2 ms of real time.
    clock->sleep_for(2001ms);
    EXPECT_EQ(board.modem_status() & modem_ring, 0);
    EXPECT_TRUE(exchange(board, {0x01}).has_value());
}

TEST_F(BoardFixture, RequestsDuringStartUpOrResetAreNotAnswered) {
    board.set_lines(false, false);
    board.write(command_frame({'V'}));
    EXPECT_TRUE(board.read(100, 500ms).empty());
    board.set_lines(true, true);
    board.write(command_frame({'V'}));
    EXPECT_TRUE(board.read(100, 500ms).empty());
    clock->advance(2s);
    EXPECT_TRUE(exchange(board, {'V'}).has_value());
}

TEST_F(BoardFixture, ResetThroughTheLinesStopsAndResetsTheTarget) {
    load(0, {0x80, 0x00}); // JMP 0000h
    ask({'G', 'A', 0x55});
    ask({'C', 'R'});
    clock->advance(10ms);
    EXPECT_TRUE(board.status_word() & status_running);
    board.set_lines(false, false);
    clock->advance(200ms);
    board.set_lines(true, true);
    EXPECT_EQ(board.status_word() & (status_running | status_run_requested | 0xFF), 0u);
    EXPECT_EQ(board.registers().a, 0);
    EXPECT_EQ(board.read_memory('A', 0, 2), (Bytes{0x80, 0x00})); // program memory survives
}

TEST_F(BoardFixture, BootButtonHeldThroughAResetEntersTheFlashMonitor) {
    // The board's own raw request "K" presses the button, as "generic K 1" sends it.
    EXPECT_EQ(ask({'K', 1}), Bytes{0});
    EXPECT_TRUE(board.boot_button());
    EXPECT_EQ(board.mode(), BoardMode::firmware);
    board.set_lines(false, false);
    board.set_lines(true, true);
    clock->advance(2s);
    EXPECT_EQ(board.mode(), BoardMode::flash_monitor);
    board.write(command_frame({'V'}));
    EXPECT_TRUE(board.read(100, 200ms).empty()); // emulator requests are not the monitor's

    board.set_boot_button(false);
    board.set_lines(false, false);
    board.set_lines(true, true);
    clock->advance(2s);
    EXPECT_EQ(board.mode(), BoardMode::firmware);
    EXPECT_TRUE(exchange(board, {'V'}).has_value());
}

TEST_F(BoardFixture, FramesAreDecodedAndRecordedAsPayloads) {
    // Noise before the frame, a doubled ESC inside, and a restarted frame.
    Bytes wire = {0x00, 0x45, 0x1B, 'C', 'G', 0x1B, 'C', 'G', 'A', 0x1B, 0x1B, 0x1B, 'E'};
    board.write(Bytes(wire.begin(), wire.begin() + 6)); // frames may arrive in pieces
    board.write(Bytes(wire.begin() + 6, wire.end()));
    auto reply = read_reply(board);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[1], 0x1B); // A now holds ESC, sent doubled and decoded again
    ask({0x01});
    EXPECT_EQ(board.frame_record(), (std::vector<Bytes>{{'G', 'A', 0x1B}, {0x01}}));
    board.clear_frame_record();
    EXPECT_TRUE(board.frame_record().empty());
}

// A board that runs for days keeps only the newest frames (or none), and tells how many reply bytes
// wait for the host.
TEST(BoardLines, TheFrameRecordIsABoundedRing) {
    LineModel line(0ms, 57600);
    line.set_record_limit(3);
    for (std::uint8_t n = 1; n <= 5; ++n) {
        line.receive(command_frame({'V', n}));
    }
    EXPECT_EQ(line.frame_record(), (std::vector<Bytes>{{'V', 3}, {'V', 4}, {'V', 5}}));
    line.set_record_limit(0);
    EXPECT_TRUE(line.frame_record().empty());
    line.receive(command_frame({'V'}));
    EXPECT_TRUE(line.frame_record().empty());

    line.send_reply(Bytes{0x00, 0x1B}, 0ms);
    EXPECT_EQ(line.queued_reply_bytes(), 7u); // ESC R, 00, ESC ESC, ESC E
    line.take_arrived(5, 0ms);
    EXPECT_EQ(line.queued_reply_bytes(), 2u);
}

TEST(BoardLines, APadFaultMakesTheReplyLongerThanItsRequestAllows) {
    LineModel line(0ms, 57600);
    line.add_fault({ReplyFault::Kind::pad, 3, 0x11, {}, 1});
    line.send_reply(Bytes{0x00, 0x42}, 0ms);
    EXPECT_EQ(line.take_arrived(100, 0ms), (Bytes{0x1B, 'R', 0x00, 0x42, 0x11, 0x11, 0x11, 0x1B, 'E'}));
    line.send_reply(Bytes{0x00}, 0ms);
    EXPECT_EQ(line.take_arrived(100, 0ms), (Bytes{0x1B, 'R', 0x00, 0x1B, 'E'}));
}

TEST_F(BoardFixture, AnOversizedFrameIsDroppedWholeAndTheNextOneServed) {
    Bytes huge(CommandFrameDecoder::max_payload + 1, 'V');
    board.write(command_frame(huge));
    EXPECT_TRUE(board.read(10, 100ms).empty());
    EXPECT_TRUE(board.frame_record().empty());
    EXPECT_TRUE(exchange(board, {'V'}).has_value());
}

TEST_F(BoardFixture, ReplyBytesOfValueEscAreDoubledOnTheWire) {
    ask({'G', 'X', 0x1B});
    board.write(command_frame({'G', 'G'}));
    Bytes wire;
    for (Bytes part; !(part = board.read(64, 100ms)).empty();)
        wire.insert(wire.end(), part.begin(), part.end());
    EXPECT_EQ(wire, (Bytes{0x1B, 'R', 0, 0, 0, 0x1B, 0x1B, 0, 0, 0, 0, 0x1B, 'E'}));
}

struct FaultCase {
    const char* name;
    ReplyFault fault;
    bool reply_complete;
    Bytes data; // expected data of the reply to "G" "G" (all registers zero) when complete
};

class ReplyFaultTest : public BoardFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReplyFaultTest, SpoilsOnlyTheNextReply) {
    const FaultCase& c = GetParam();
    board.add_fault(c.fault);
    auto reply = exchange(board, {'G', 'G'});
    EXPECT_EQ(reply.has_value(), c.reply_complete);
    if (reply) {
        EXPECT_EQ(*reply, c.data);
    }
    board.read(100, 100ms); // what is left of a spoilt reply
    EXPECT_EQ(ask({'G', 'G'}), Bytes(8, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyFaultTest,
    ::testing::Values(
        FaultCase{"drop_start", {ReplyFault::Kind::drop, 0}, false, {}},
        FaultCase{"drop_data", {ReplyFault::Kind::drop, 3}, true, Bytes(7, 0)},
        FaultCase{"corrupt_data", {ReplyFault::Kind::corrupt, 2, 0x01}, true, {1, 0, 0, 0, 0, 0, 0, 0}},
        FaultCase{"corrupt_end", {ReplyFault::Kind::corrupt, 11, 0x01}, false, {}},
        FaultCase{"short_delay", {ReplyFault::Kind::delay, 4, 0, 500ms}, true, Bytes(8, 0)},
        FaultCase{"delay_past_timeout", {ReplyFault::Kind::delay, 4, 0, 1500ms}, false, {}},
        FaultCase{"silence", {ReplyFault::Kind::silence}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardFixture, LastingFaultsHoldUntilCleared) {
    board.add_fault({ReplyFault::Kind::silence, 0, 0, {}, -1});
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(exchange(board, {0x01}).has_value());
    board.clear_faults();
    EXPECT_TRUE(exchange(board, {0x01}).has_value());
}

TEST(BoardLines, TransferTimeDeliversReplyBytesAtTheLineSpeed) {
    auto clock = std::make_shared<ManualBoardClock>();
    BoardOptions options;
    options.transfer_time = true;
    options.baud_rate = 10000; // 1 ms a byte
    Board board(clock, options);
    board.set_baud_rate(10000);
    clock->advance(2s);
    board.write(command_frame({'G', 'G'}));
    EXPECT_TRUE(board.read(64, 0ms).empty());
    clock->advance(3ms);
    Bytes wire = board.read(64, 0ms);
    EXPECT_EQ(wire.size(), 3u);
    // The remaining 9 bytes of the 12, waited for in board time.
    auto before = clock->now();
    while (wire.size() < 12) {
        Bytes more = board.read(64, 100ms);
        ASSERT_FALSE(more.empty());
        wire.insert(wire.end(), more.begin(), more.end());
    }
    EXPECT_GE(clock->now() - before, 9ms);
    EXPECT_LT(clock->now() - before, 11ms);
    EXPECT_EQ(wire, (Bytes{0x1B, 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0x1B, 'E'}));
}

TEST(BoardLines, NextReplyByteTellsWhenTheLineHasSomethingComing) {
    auto clock = std::make_shared<ManualBoardClock>();
    BoardOptions options;
    options.transfer_time = true;
    options.baud_rate = 10000; // 1 ms a byte
    Board board(clock, options);
    board.set_baud_rate(10000);
    clock->advance(2s);
    EXPECT_FALSE(board.next_reply_byte());
    const auto sent = clock->now();
    board.write(command_frame({'G', 'G'}));
    EXPECT_EQ(board.next_reply_byte(), sent + 1ms);
    clock->advance(3ms);
    EXPECT_EQ(board.read(64, 0ms).size(), 3u);
    EXPECT_EQ(board.next_reply_byte(), sent + 4ms);
    clock->advance(20ms);
    EXPECT_EQ(board.read(64, 0ms).size(), 9u);
    EXPECT_FALSE(board.next_reply_byte());
    // Without transfer time a reply is due at once.
    Board whole(clock);
    clock->advance(2s);
    whole.write(command_frame({'G', 'G'}));
    EXPECT_EQ(whole.next_reply_byte(), clock->now());
}

TEST_F(BoardFixture, ReadWaitsTheTimeOutInBoardTime) {
    auto before = clock->now();
    EXPECT_TRUE(board.read(10, 250ms).empty());
    EXPECT_GE(clock->now() - before, 250ms);
    EXPECT_LT(clock->now() - before, 260ms);
}

TEST_F(BoardFixture, ALineSpeedOtherThanTheBoardsLosesTheBytes) {
    EXPECT_EQ(board.board_baud_rate(), 57600u);
    board.set_baud_rate(115200);
    board.write(command_frame({'V'}));
    EXPECT_TRUE(board.read(100, 200ms).empty());
    EXPECT_TRUE(board.frame_record().empty());
    board.set_baud_rate(57600);
    EXPECT_TRUE(exchange(board, {'V'}).has_value());
}

TEST(BoardLines, EngineThreadExchangesWhileATestThreadInspects) {
    // Real time: the target runs as fast as the host lets it, within the per-call bound.
    BoardOptions options;
    options.start_up_time = 20ms;
    auto clock = std::make_shared<SteadyBoardClock>();
    Board board(clock, options);
    clock->sleep_for(options.start_up_time + 1ms);
    ASSERT_EQ(board.modem_status() & modem_ring, 0);
    board.write_memory('A', 0, Bytes{0x21, 0x80, 0x00}); // INC A / JMP 0000h
    std::atomic<bool> done = false;
    std::atomic<bool> inspecting = false;
    std::thread engine([&] {
        // The exchanges start only once the test thread inspects, so the two really overlap even when
        // the scheduler would run this thread to its end first.
        while (!inspecting) {
            std::this_thread::yield();
        }
        exchange(board, {'C', 'R'});
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(exchange(board, {0x01}).has_value());
        exchange(board, {'C', 'H'});
        done = true;
    });
    std::uint64_t polls = 0;
    while (!done) {
        board.status_word();
        board.registers();
        board.read_memory('C', 0, 16);
        ++polls;
        inspecting = true;
    }
    engine.join();
    EXPECT_GT(polls, 0u);
    EXPECT_EQ(board.status_word() & 0xFF, static_cast<unsigned>(StopReason::host));
}

} // namespace
} // namespace q8board::testing
