// Command frames on the wire and replies through the stream, against a scripted line: what each
// command sends, how replies are decoded and printed, and what a silent line does.
#include "tests/support/scripted_line.h"

using namespace cldb;
using namespace cldb::testing_support;

namespace {
class Exchange : public ScriptedEngine {};
class ExchangeWithStartingBoard : public ScriptedEngine {
protected:
    bool board_starting() const override { return true; }
};
} // namespace

TEST_F(Exchange, StopSendsOneFrameAndPrintsTheRegisterRecord) {
    queue_reply({0x00, 0x1F, 0x00, 0x03, 0x20, 0xA4, 0x01, 0x10});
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
    queue_reply({0x00, 0x00, 0x80, 0x00, 0x05});
    run("status");
    EXPECT_EQ(record.board_status, 0x00800005u);
    EXPECT_EQ(output(), "status reply status 008005\n");
    // Running bit and word both changed.
    EXPECT_EQ(host.notifications, (std::vector<int>{14, 14}));
    // A prefix asks the board nothing, so it does not show the last reply as an answer.
    host.out.str("");
    run("stat");
    EXPECT_EQ(output(), "status: type status in full\n");
}

TEST_F(Exchange, RunSetsTheRunningBitUntilTheNextStatus) {
    queue_reply({0x00});
    run("run");
    EXPECT_EQ(record.board_status & 0x800000u, 0x800000u);
    EXPECT_EQ(output(), "return run status 0");
    queue_reply({0x00, 0x10, 0x00, 0x00, 0x02});
    run("status");
    EXPECT_EQ(record.board_status, 0x10000002u);
}

TEST_F(Exchange, EscapedReplyBytesAreDecoded) {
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
    record.registers = {0, 0x11, 0x22, 0x33, 0x44, 0x0567, 0x66};
    // Each of the six writes gets its record back (without them lregwrite reports the missing reply).
    for (int write = 0; write < 6; ++write) {
        queue_reply({0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    }
    run("lregwrite");
    std::vector<bytes> expected = {frame({'G', 'A', 0x11}), frame({'G', 'X', 0x33}), frame({'G', 'D', 0x44}),
                                   frame({'G', 'L', 0x67}), frame({'G', 'H', 0x05}), frame({'G', 'S', 0x66})};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(output(), "status: 0x00  A: 0x00  B: 0x00  X: 0x00  DSP: 0x00  PC: 0x0000  PSP: 0x00\n");
}

TEST_F(Exchange, VersionResetAndSyncTexts) {
    queue_reply({0x00, 'Q', '8', ',', 'x', 0x00, 'z'});
    run("version");
    queue_reply({0x00, 'o', 'k'});
    run("reset");
    run("sync");
    EXPECT_EQ(output(), "version reply status 0 Q8,x\nreset reply status 0 ok\nsync reply status 0\n");
}

// Board text reaches the terminal with its control bytes escaped: an escape sequence in a version text
// neither retitles nor recolours the terminal. Line feeds and tabs stay.
TEST_F(Exchange, ControlBytesInBoardTextsAreEscaped) {
    queue_reply({0x00, 'Q', '8', 0x1B, ']', '2', ';', 't', 0x07, 0x1B, '[', '3', '1', 'm', '\r', 0x7F, 0x9B,
                 '\t', '\n'});
    run("version");
    queue_reply({0x00, 'o', 'k', 0x1B, 'c'});
    run("reset");
    EXPECT_EQ(output(), "version reply status 0 Q8\\x1b]2;t\\x07\\x1b[31m\\x0d\\x7f\\x9b\t\n\n"
                        "reset reply status 0 ok\\x1bc\n");
}

TEST_F(Exchange, ASilentBoardEndsTheReadWithoutHanging) {
    queue_reply({0x00, 0x21, 0x00, 0x03, 0x20, 0xA4, 0x01, 0x10});
    run("stop");
    const std::string previous =
        "status: 0x00  A: 0x21  B: 0x00  X: 0x03  DSP: 0x20  PC: 0x01a4  PSP: 0x10\n";
    EXPECT_EQ(output(), previous);
    clear_output();
    // No reply queued: each byte wait ends after the read time-out, and the old record is not shown
    // as if the board had answered.
    run("stop");
    EXPECT_EQ(output(), "stop: no complete reply from the board\n");
    EXPECT_EQ(record.registers.a, 0x21); // the shadow keeps the last record the board sent
    // With the ring indicator up (board starting) the silent read is a read failure: no result line,
    // but the reason.
    {
        std::lock_guard lock(host.state->mutex);
        host.state->modem |= modem_ring;
    }
    clear_output();
    run("stop");
    EXPECT_EQ(output(), "stop: the serial line failed (0x8004): no reply from the board\n");
}

// A whole reply whose status byte is 0x80 or more is still the board's answer: its record or word is
// shown and kept, and only a missing frame counts as no reply.
TEST_F(Exchange, StatusBytesOfEightyHexAndMoreAreWholeReplies) {
    struct record_case {
        const char* command;
        std::uint8_t status;
        const char* line;
    };
    const record_case cases[] = {
        {"stop", 0x80, "status: 0x80  A: 0x1f  B: 0x02  X: 0x03  DSP: 0x20  PC: 0x01a4  PSP: 0x10\n"},
        {"step", 0xFF, "status: 0xff  A: 0x1f  B: 0x02  X: 0x03  DSP: 0x20  PC: 0x01a4  PSP: 0x10\n"},
        {"reg", 0x83, "status: 0x83  A: 0x1f  B: 0x02  X: 0x03  DSP: 0x20  PC: 0x01a4  PSP: 0x10\n"},
        {"reg A 0x1f", 0x90, "status: 0x90  A: 0x1f  B: 0x02  X: 0x03  DSP: 0x20  PC: 0x01a4  PSP: 0x10\n"},
    };
    for (const record_case& each : cases) {
        SCOPED_TRACE(each.command);
        record.registers.a = 0;
        clear_output();
        queue_reply({each.status, 0x1F, 0x02, 0x03, 0x20, 0xA4, 0x01, 0x10});
        run(each.command);
        EXPECT_EQ(output(), each.line);
        if (std::string(each.command).find(' ') == std::string::npos) {
            // A record read (not a register write) becomes the shadow.
            EXPECT_EQ(record.registers.a, 0x1F);
            EXPECT_EQ(record.registers.pc, 0x01A4);
        }
    }
    clear_output();
    queue_reply({0x85, 0x10, 0x80, 0x00, 0x02});
    run("status");
    EXPECT_EQ(record.board_status, 0x10800002u);
    EXPECT_EQ(output().find("no complete reply"), std::string::npos) << output();
    clear_output();
    queue_reply({0xFE});
    run("memory read data 0 4");
    EXPECT_NE(output().find("memory read: the board refused the read at 0 (status -2)"), std::string::npos)
        << output();
}

TEST_F(Exchange, PloadWithoutAFileSaysSoAndNothingElse) {
    run("pload");
    EXPECT_EQ(output(), "pload: give the program file to download (.rom, .hex or S-records)\n");
    EXPECT_TRUE(writes().empty());
}

TEST_F(Exchange, ModemStatusAndDisconnect) {
    run("modemstatus");
    EXPECT_EQ(output(), "CD  =0\nDSR =1\nCTS =1\nRING=0\n");
    run("disconnect");
    EXPECT_EQ(record.port_state, -1);
    host.out.str("");
    run("stop");
    EXPECT_EQ(output(), "stop: no board connected\n");
}

TEST_F(Exchange, ConnectFailuresAndWordRules) {
    run("connect NOSUCH 57600");
    EXPECT_EQ(record.port_state, 0x8000);
    EXPECT_EQ(engine.context().open_connection(), nullptr);
    record.port_state = 0;
    host.notifications.clear();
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

TEST_F(ExchangeWithStartingBoard, LinePollReachesReadyOnceTheRingIndicatorClears) {
    // Not ready in 20 s of engine time while the ring indicator stays on.
    EXPECT_FALSE(engine.wait_until_ready(std::chrono::milliseconds(20)));
    EXPECT_EQ(engine.thread_state(), engine_starting);
    {
        std::lock_guard lock(host.state->mutex);
        host.state->modem &= ~modem_ring;
    }
    EXPECT_TRUE(engine.wait_until_ready(std::chrono::seconds(10)));
    EXPECT_EQ(record.engine_state, engine_ready);
}
