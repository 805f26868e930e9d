// The engine against the simulated board on the SIM port: wire bytes as the board records them, the
// board's start-up seen through the line poll, and faults on the reply side.
#include "tests/support/engine_on_sim.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cldb;

namespace {

using bytes = std::vector<std::uint8_t>;

class SimEngine : public test::EngineOnSim {
protected:
    void SetUp() override { connect(); }
};

} // namespace

TEST_F(SimEngine, RegisterWritesReachTheBoard) {
    run("reg PC 0x1234");
    EXPECT_EQ(host.board->frame_record(), (std::vector<bytes>{{'G', 'L', 0x34}, {'G', 'H', 0x12}}));
    run("reg A 0x1B"); // the escape byte, both ways
    host.out.str("");
    run("reg");
    EXPECT_EQ(host.out.str(), "status: 0x00  A: 0x1b  B: 0x00  X: 0x00  DSP: 0x00  PC: 0x1234  PSP: 0x00\n");
    EXPECT_EQ(host.board->registers().a, 0x1B);
    EXPECT_EQ(record.registers.pc, 0x1234);
}

TEST_F(SimEngine, StopAndStatusExchanges) {
    run("stop");
    run("status");
    EXPECT_EQ(host.board->frame_record(), (std::vector<bytes>{{'C', 'H'}, {0x01}}));
    EXPECT_EQ(record.board_status & 0x40000u, 0x40000u); // personality board fitted
    EXPECT_EQ(record.board_status & 0x800000u, 0u);
}

TEST_F(SimEngine, ASilentBoardDoesNotHangTheEngine) {
    run("reg A 0x42");
    run("reg");
    host.board->add_fault({q8board::ReplyFault::Kind::silence, 0, 0xFF, {}, -1});
    run("reg A 0x17");
    host.out.str("");
    // The byte time-out ends the read (run() fails on a hang); the old record is not shown as an answer.
    run("reg");
    EXPECT_EQ(host.out.str(), "reg: no complete reply from the board\n");
    EXPECT_EQ(record.registers.a, 0x42); // the shadow keeps the last record the board sent
    host.board->clear_faults();
    host.out.str("");
    run("reg");
    EXPECT_NE(host.out.str().find("A: 0x17"), std::string::npos) << host.out.str();
}

TEST_F(SimEngine, ResetEmulatorWaitsForTheBoardToStart) {
    run("resetemulator");
    EXPECT_EQ(record.connect_phase, 0x8700);
    EXPECT_FALSE(host.board->starting_up());
}

TEST_F(SimEngine, MemoryRoundTrip) {
    run("memory write data 0x10 1 2 0x1B 0xff");
    host.out.str("");
    run("memory read data 0x10 4");
    EXPECT_EQ(host.out.str(), "0010: 01 02 1b ff\n memory command status 0\n");
    EXPECT_EQ(record.image[0x8000 + 0x12], 0x1B);
    EXPECT_EQ(host.board->read_memory('C', 0x10, 4), (bytes{1, 2, 0x1B, 0xFF}));
}

// "untilstop" waits out a running target and says why it stopped; a target that keeps running ends the
// wait with a failure after the given seconds, and a wrong argument is refused before anything is sent.
TEST_F(SimEngine, UntilStopWaitsForTheTargetAndSaysWhy) {
    run("memory write program 0 0x20 0x20 0x00"); // nop, nop, halt
    run("reg PC 0");
    run("run");
    host.clear_output();
    run("untilstop");
    EXPECT_EQ(host.output(), "untilstop: the target is stopped (HALT) at PC 0x0003\n");
    EXPECT_EQ(record.registers.pc, 3);

    run("memory write program 0x10 0x80 0x10"); // jmp 0010h
    run("reg PC 0x10");
    run("run");
    host.clear_output();
    run("untilstop 1");
    EXPECT_EQ(host.output(), "untilstop: the target is still running after 1 s\n");

    host.clear_output();
    host.board->clear_frame_record();
    for (const char* wrong : {"untilstop soon", "untilstop 1 2", "untilstop -1"}) {
        run(wrong);
    }
    EXPECT_TRUE(host.board->frame_record().empty());
    EXPECT_EQ(host.output().find("still running"), std::string::npos);
    run("stop");
}

TEST_F(SimEngine, VersionAndHeadersFillTheBoardConfiguration) {
    run("status");
    run("version");
    const xr5207_version& version = record.board_configuration.version();
    EXPECT_EQ(version.element(0), "Q8 SIMULATED BOARD");
    EXPECT_FALSE(version.element(2).empty());
    EXPECT_FALSE(version.element(4).empty()); // personality board fitted
    EXPECT_TRUE(version.element(5).empty());  // no trace board
    run("header");
    EXPECT_EQ(host.board->frame_record().back(), (bytes{'H', 'U'}));
    for (char letter : {'N', 'M', 'F'}) {
        EXPECT_TRUE(record.board_configuration.header(letter).is_valid()) << letter;
    }
    host.board->add_fault({q8board::ReplyFault::Kind::silence, 0, 0xFF, {}, -1});
    run("header");
    EXPECT_FALSE(record.board_configuration.header('N').is_valid());
}

TEST_F(SimEngine, RequestsReachTheBoardAsSent) {
    struct request_case {
        const char* command;
        std::vector<bytes> payloads;
    };
    const request_case cases[] = {
        {"version", {{'V'}}},
        {"status", {{0x01}}},
        {"reset", {{'R', 'M'}}},
        {"resetio", {{'R', 'I'}}},
        {"header", {{'H', 'F'}, {'H', 'I'}, {'H', 'N'}, {'H', 'M'}, {'H', 'U'}}},
        {"interrupt enable", {{'I', '1'}}},
        {"interrupt on", {}},
        {"watchdog disable", {{'W', '0'}}},
        {"freeze enable", {{'F', '1'}}},
        {"osc int", {{'O', 'I'}}},
        {"osc ext", {{'O', 'E'}}},
        {"osc set 0x123456", {{'O', 'S', 0x12, 0x34, 0x56}}},
        {"generic AB 1 0x1B", {{'A', 'B', 0x01, 0x1B}}},
        {"break set 0x123", {{'B', 'S', 0x01, 0x23}}},
        {"break clear all", {{'B', 'D'}}},
        {"stop", {{'C', 'H'}}},
        {"step", {{'C', 'S'}}},
        {"reg", {{'G', 'G'}}},
        {"sync", {}},
        {"q8_download", {}},
    };
    for (const auto& test : cases) {
        host.board->clear_frame_record();
        run(test.command);
        EXPECT_EQ(host.board->frame_record(), test.payloads) << test.command;
    }
}
