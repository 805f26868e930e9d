// Bytes that never form a reply, and exchanges abandoned from another thread: every command ends (the
// reply's deadline, the Abort, the closing), says why, and counts as failed; the line works afterwards.
#include "tests/support/engine_on_sim.h"
#include "tests/support/noisy_line.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace cldb;
using namespace std::chrono_literals;

namespace {

// Real time: the trickle must never look like a silent line, and on an accelerated clock a loaded
// machine's pause of a few tens of milliseconds would already be a whole time-out.
constexpr double speed = 1.0;

class NoisyLine : public test::EngineOnSim {
protected:
    NoisyLine() : EngineOnSim(speed) {
        host.wrap_line = [this](std::unique_ptr<line_backend> inner) {
            auto line = std::make_unique<test::noisy_line>(std::move(inner), host.board_clock, host.speed);
            current_line = line.get();
            return std::unique_ptr<line_backend>(std::move(line));
        };
    }
    void SetUp() override { connect(); }
    // False when the engine did not finish the line in a minute (a hang).
    bool run(const std::string& line) { return test::run_line(engine, line, 60s); }

    std::string register_line() {
        q8board::Registers registers = host.board->registers();
        char line[96];
        std::snprintf(line, sizeof line,
                      "status: 0x00  A: 0x%02x  B: 0x%02x  X: 0x%02x  DSP: 0x%02x  PC: 0x%04x  PSP: 0x%02x\n",
                      registers.a, registers.b, registers.x, registers.dsp, registers.pc_field(),
                      registers.psp);
        return line;
    }

    test::noisy_line* current_line = nullptr;
};

struct noise_case {
    const char* name;
    test::noisy_line::noise kind;
    const char* command;
    const char* shown; // the start of the line the user must see
};

class LineNoise : public NoisyLine, public ::testing::WithParamInterface<noise_case> {};

TEST_P(LineNoise, TheCommandEndsAsALineFault) {
    const noise_case& param = GetParam();
    const std::uint64_t failed_before = engine.failed_commands();
    scratch_file folder("unused", "");
    std::string command = param.command;
    if (auto file = command.find("FILE"); file != std::string::npos) {
        command.replace(file, 4, folder.path() + ".bin");
    }
    current_line->set_noise(param.kind);
    ASSERT_TRUE(run(command)) << "the engine did not return from " << command;
    EXPECT_EQ(host.output().rfind(param.shown, 0), 0u) << host.output();
    EXPECT_EQ(engine.failed_commands(), failed_before + 1);
    EXPECT_GT(current_line->junk_sent(), 0u);

    // The noise gone, the next request gets its own reply.
    current_line->set_noise(test::noisy_line::noise::none);
    host.clear_output();
    ASSERT_TRUE(run("reg"));
    EXPECT_EQ(host.output(), register_line());
}

const noise_case noise_cases[] = {
    {"FloodVersion", test::noisy_line::noise::flood, "version",
     "version: the serial line failed (0x8005): line noise"},
    {"FloodRegister", test::noisy_line::noise::flood, "reg",
     "reg: the serial line failed (0x8005): line noise"},
    // One read of a long file transfer ends the whole command, not one deadline per block.
    {"FloodFileRead", test::noisy_line::noise::flood, "memory fread program 0 0x2000 FILE",
     "memory: the serial line failed (0x8005): line noise"},
    {"TrickleRegister", test::noisy_line::noise::trickle, "reg",
     "reg: the serial line failed (0x8005): line noise"},
    {"TrickleStep", test::noisy_line::noise::trickle, "step",
     "step: the serial line failed (0x8005): line noise"},
};
INSTANTIATE_TEST_SUITE_P(Noise, LineNoise, ::testing::ValuesIn(noise_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's Abort ends the exchange that runs now, not at its time-out; the next command is not
// abandoned.
TEST_F(NoisyLine, AbandonEndsTheRunningExchange) {
    current_line->hold_next_read();
    cldbmain::post(&engine, split_words("reloadfpga"));
    current_line->wait_until_reading();
    engine.abandon_exchange();
    current_line->release();
    ASSERT_TRUE(engine.wait_until_idle(60s));
    EXPECT_EQ(host.output(), "reloadfpga: the serial line failed (0x8006): abandoned by the user (Abort)\n");
    EXPECT_EQ(engine.failed_commands(), 1u);

    host.clear_output();
    ASSERT_TRUE(run("reg"));
    EXPECT_EQ(host.output(), register_line());
}

// Closing the debugger does not wait for the running exchange's time-out, nor run what is queued.
TEST_F(NoisyLine, QuitAbandonsTheRunningExchange) {
    current_line->hold_next_read();
    cldbmain::post(&engine, split_words("reloadfpga"));
    cldbmain::post(&engine, split_words("version"));
    current_line->wait_until_reading();
    engine.request_quit();
    current_line->release();
    engine.quit();
    EXPECT_EQ(host.output(),
              "reloadfpga: the serial line failed (0x8006): abandoned: the debugger is closing\n");
}

// A reply that is slow but within its deadline is no noise: the board's replies at the line speed. Only
// the port's line speed matters, so the port is opened on a board that need not start up.
TEST(ReplyDeadline, TheDeadlineCoversTheLongestReplyAtTheLineSpeed) {
    auto board = std::make_shared<q8board::Board>(std::make_shared<q8board::ManualBoardClock>());
    serial_port port;
    port.set_services({.open_line = [board](const std::string&) { return open_simulated_line(board); }});
    ASSERT_EQ(port.open("SIM", 57600), 0);
    // 2 x 250 + 4 wire bytes of 10 bits at 57600 bit/s: 88 ms, plus the time-out.
    EXPECT_EQ(port.reply_deadline_ms(250, 1000), 1000 + 88);
    EXPECT_EQ(port.reply_deadline_ms(100000, 1000), port.reply_deadline_ms(reply_decoder::capacity, 1000));
}

} // namespace
