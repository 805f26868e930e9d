// Run control through the protocol with execution caught up by the board clock: breakpoints found
// while polling status, HALT, undefined opcodes, stop and step, and the cost of an endless loop.
#include "board_harness.h"

namespace q8board::testing {
namespace {

// Counts [10h] to 100 (see the CPU tests), then NOP at 000Ch and HALT at 000Dh.
const Bytes count_to_100 = {0x19, 0x00, 0x31, 0x10, 0x23, 0x10, 0x1A,
                            0x10, 0x16, 0x64, 0xB0, 0x04, 0x20, 0x00};

std::uint32_t status_word_of(const Bytes& reply) {
    return (reply[1] << 24) | (reply[2] << 16) | (reply[3] << 8) | reply[4];
}

class RunTest : public BoardFixture {
protected:
    // Polls "status" the way the host does until the target no longer runs, at most `polls` times.
    std::uint32_t poll_until_stopped(int polls) {
        std::uint32_t word = 0;
        for (int i = 0; i < polls; ++i) {
            clock->advance(1ms);
            word = status_word_of(ask({0x01}));
            if ((word & status_running) == 0)
                break;
        }
        return word;
    }
};

TEST_F(RunTest, RunThenPollingStatusSeesTheBreakpoint) {
    load(0, count_to_100);
    ask({'B', 'S', 0x00, 0x0C});
    EXPECT_EQ(ask({'C', 'R'}), Bytes{0});
    EXPECT_TRUE(board.status_word() & status_running);
    std::uint32_t word = poll_until_stopped(50);
    EXPECT_EQ(word & status_running, 0u);
    EXPECT_TRUE(word & status_run_requested); // stays set after the target stopped by itself
    EXPECT_EQ(word & 0xFF, static_cast<unsigned>(StopReason::breakpoint));
    EXPECT_EQ(board.read_memory('C', 0x10, 1), Bytes{100});
    Bytes record = ask({'C', 'H'});
    EXPECT_EQ(record[5], 0x0C);
    EXPECT_EQ(record[6], 0x40); // PC 000Ch with Z set
    // Stop clears the run bit but keeps the stop reason of a target that had already stopped.
    word = status_word_of(ask({0x01}));
    EXPECT_EQ(word & status_run_requested, 0u);
    EXPECT_EQ(word & 0xFF, static_cast<unsigned>(StopReason::breakpoint));

    // Running again starts on the breakpoint without stopping there, and ends at HALT.
    ask({'C', 'R'});
    word = poll_until_stopped(50);
    EXPECT_EQ(word & 0xFF, static_cast<unsigned>(StopReason::halt));
    EXPECT_EQ(board.registers().pc, 0x0E);
}

// A host waiting for a stop wakes as soon as the target stops, not at a fixed pace; a target that keeps
// running ends the wait at its limit, still running.
TEST_F(RunTest, WaitForStopWakesOnTheStop) {
    load(0, count_to_100);
    ask({'C', 'R'});
    const auto started = clock->now();
    EXPECT_TRUE(board.wait_for_stop(1s));
    EXPECT_EQ(board.status_word() & status_running, 0u);
    EXPECT_EQ(board.status_word() & 0xFF, static_cast<unsigned>(StopReason::halt));
    // About 2,000 cycles at 12 MHz: woken within a few of its short first slices, far from the limit.
    EXPECT_LT(clock->now() - started, 10ms);

    load(0x20, {0x80, 0x20}); // jmp to itself
    ask({'G', 'L', 0x20});
    ask({'C', 'R'});
    const auto spinning = clock->now();
    EXPECT_FALSE(board.wait_for_stop(50ms));
    EXPECT_TRUE(board.status_word() & status_running);
    EXPECT_EQ(clock->now() - spinning, 50ms);
    // A stopped target returns at once.
    ask({'C', 'H'});
    const auto stopped = clock->now();
    EXPECT_TRUE(board.wait_for_stop(1s));
    EXPECT_EQ(clock->now(), stopped);
}

TEST_F(RunTest, UndefinedOpcodeStopsTheTarget) {
    load(0, {0x20, 0x20, 0x45});
    ask({'C', 'R'});
    std::uint32_t word = poll_until_stopped(5);
    EXPECT_EQ(word & 0xFF, static_cast<unsigned>(StopReason::undefined_opcode));
    EXPECT_EQ(board.registers().pc, 2);
}

TEST_F(RunTest, StopByTheHostAndStepping) {
    load(0, {0x21, 0x80, 0x00}); // INC A / JMP 0000h
    ask({'C', 'R'});
    clock->advance(1ms);
    ask({'C', 'H'});
    EXPECT_EQ(status_word_of(ask({0x01})) & (0xFF | status_running | status_run_requested),
              static_cast<unsigned>(StopReason::host));
    // About 12000 cycles ran in 1 ms at 12 MHz: 9 cycles a pass.
    std::uint64_t cycles = board.with_target([](Target& t) { return t.cpu.cycles(); });
    EXPECT_GE(cycles, 11990u);
    EXPECT_LE(cycles, 12010u);

    // Steps ignore breakpoints; run ignores the one it starts on and stops at the next.
    Registers at_start = board.registers();
    at_start.pc = 0;
    board.set_registers(at_start);
    ask({'B', 'S', 0x00, 0x00});
    ask({'B', 'S', 0x00, 0x01});
    EXPECT_EQ(ask({'C', 'S'})[5], 0x01);
    EXPECT_EQ(ask({'C', 'S'})[5], 0x00);
    EXPECT_EQ(board.status_word() & (0xFF | status_running | status_run_requested), 0u);
    ask({'C', 'R'});
    clock->advance(1ms);
    EXPECT_EQ(board.status_word() & 0xFF, static_cast<unsigned>(StopReason::breakpoint));
    EXPECT_EQ(board.registers().pc, 1);
}

TEST_F(RunTest, HaltStepsIntoAStopReason) {
    load(0, {0x00});
    ask({'C', 'S'});
    EXPECT_EQ(board.status_word() & 0xFF, static_cast<unsigned>(StopReason::halt));
    EXPECT_EQ(board.registers().pc, 1);
}

TEST_F(RunTest, AnEndlessLoopCostsBoundedWorkPerCall) {
    load(0, {0x80, 0x00}); // JMP 0000h
    ask({'C', 'R'});
    clock->advance(std::chrono::hours(1));
    std::uint64_t cycles = board.with_target([](Target& t) { return t.cpu.cycles(); });
    EXPECT_LE(cycles, BoardOptions{}.max_cycles_per_call + 5);
    EXPECT_TRUE(board.status_word() & status_running);
    // The target runs at its clock's rate once it is caught up.
    clock->advance(10ms);
    std::uint64_t later = board.with_target([](Target& t) { return t.cpu.cycles(); });
    EXPECT_NEAR(static_cast<double>(later - cycles), 120000.0, 10.0);
}

TEST_F(RunTest, TheExternalOscillatorSetsTheRate) {
    load(0, {0x80, 0x00});
    ask({'O', 'S', 0x0F, 0x42, 0x40}); // 1 MHz
    ask({'O', 'E'});
    ask({'C', 'R'});
    std::uint64_t start = board.with_target([](Target& t) { return t.cpu.cycles(); });
    clock->advance(100ms);
    std::uint64_t end = board.with_target([](Target& t) { return t.cpu.cycles(); });
    EXPECT_NEAR(static_cast<double>(end - start), 100000.0, 10.0);
}

TEST_F(RunTest, ProgramMemoryChangesWhileRunningTakeEffect) {
    load(0, {0x80, 0x00});
    ask({'C', 'R'});
    clock->advance(1ms);
    board.write_memory('A', 0, Bytes{0x00}); // HALT
    clock->advance(1ms);
    EXPECT_EQ(board.status_word() & 0xFF, static_cast<unsigned>(StopReason::halt));
}

TEST_F(RunTest, AWholeDebugSessionOverTheWire) {
    // Download with memory-write packets, set a breakpoint, run, poll, stop, read registers and RAM.
    Bytes packet = {'M', 'W', 'A', 0, 0, 0};
    packet.insert(packet.end(), count_to_100.begin(), count_to_100.end());
    unsigned sum = 0;
    for (auto b : packet)
        sum += b;
    packet.push_back(static_cast<std::uint8_t>(-sum));
    EXPECT_EQ(ask(packet), Bytes{0});
    EXPECT_EQ(ask({'B', 'S', 0x00, 0x0C}), Bytes{0});
    EXPECT_EQ(ask({'G', 'L', 0x00}), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ask({'C', 'R'}), Bytes{0});
    std::uint32_t word = poll_until_stopped(20);
    EXPECT_EQ(word & (status_running | status_run_requested | 0xFF), status_run_requested | 1u);
    EXPECT_EQ(ask({'C', 'H'}), (Bytes{0, 100, 0, 0, 0, 0x0C, 0x40, 0}));
    Bytes ram = ask({'M', 'R', 'C', 0, 0, 0x10, 1});
    EXPECT_EQ(ram, (Bytes{0, 100, static_cast<std::uint8_t>(-100)}));
    EXPECT_EQ(board.frame_record().front(), packet);
}

} // namespace
} // namespace q8board::testing
