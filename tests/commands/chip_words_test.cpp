// The debugging words around interrupts on the simulated board: a stop on a vector is named, the call
// stack shows the interrupt's frame, step out returns from the handler, step over runs a handler that a
// step entered through; and the chip words xpin, xstimulus and xvcd with their refusals.
#include "engine/symbol_table.h"
#include "tests/support/engine_on_sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace cldb;

namespace {

using bytes = std::vector<std::uint8_t>;

//   0000 80 10  jmp start    0004 80 30  jmp handler (the tick's vector)
//   0010 start: mov a,0E0h / mov psp,a / mov a,02h / iowr GLOBAL_IE / ei
//   0018 loop: nop   0019 jmp loop
//   0030 handler: inc [40h] / reti
const std::vector<std::pair<std::uint16_t, bytes>> program = {
    {0x0000, {0x80, 0x10, 0x80, 0x10, 0x80, 0x30}},
    {0x0010, {0x19, 0xE0, 0x60, 0x19, 0x02, 0x2A, 0x20, 0x72, 0x20, 0x80, 0x18}},
    {0x0030, {0x23, 0x40, 0x73}},
};

class ChipWords : public test::EngineOnSim {
protected:
    void SetUp() override {
        q8board::BoardOptions options;
        options.waveform_files = q8board::WaveformFiles::any_path; // as the SIM port's board
        host.board = std::make_shared<q8board::Board>(host.board_clock, options);
        connect();
        for (const auto& [address, code] : program) {
            ASSERT_TRUE(host.board->write_memory('A', address, code));
        }
        auto table = std::make_shared<symbol_table>();
        table->add(symbol{"start", 0x10, symbol_kind::code});
        table->add(symbol{"loop", 0x18, symbol_kind::code});
        table->add(symbol{"handler", 0x30, symbol_kind::code});
        table->set_origin("ticks.sym");
        record.debug().set_symbols(table);
        run("reg PC 0");
        run("runto loop");
        // Ticks come only while the target runs (and when a test lets them): counts stay exact.
        run("freeze enable");
        host.clear_output();
    }

    std::string output_of(const std::string& line) {
        host.clear_output();
        run(line);
        return host.output();
    }
    // Lets a tick of target time pass while the target is stopped: the tick interrupt is pending.
    void tick_pending() {
        host.board->with_target([](q8board::Target& target) {
            target.idle(q8board::tick_cycles);
            EXPECT_EQ(target.chip.pending(), 0x02);
        });
    }
    std::uint8_t ticks_handled() { return host.board->read_memory('C', 0x40, 1).at(0); }
};

TEST_F(ChipWords, AStopOnAVectorIsNamedAndTheCallStackShowsTheInterrupt) {
    EXPECT_EQ(output_of("where"), "where: at 0x0018 loop: NOP\n");
    run("runto 4");
    std::string where = output_of("where");
    EXPECT_NE(where.find("where: interrupt: tick\n"), std::string::npos) << where;
    std::string stack = output_of("callstack");
    EXPECT_EQ(stack.substr(0, stack.find('\n')), "callstack: at 0x0004 0004h");
    EXPECT_NE(stack.find("callstack: 1: interrupt: tick, returns to 0x001"), std::string::npos) << stack;
    EXPECT_NE(stack.find("(stack at 0xe0)"), std::string::npos) << stack;
    const std::uint8_t before = ticks_handled();
    std::string out = output_of("stepout");
    EXPECT_EQ(out.rfind("stepout: at 0x001", 0), 0u) << out;
    EXPECT_EQ(ticks_handled(), before + 1);
    EXPECT_EQ(host.board->registers().psp, 0xE0);
    EXPECT_EQ(output_of("callstack").find("interrupt"), std::string::npos);
}

TEST_F(ChipWords, StepOverRunsAnInterruptTheStepEnteredWhileStepIntoStopsOnIt) {
    run("interrupt enable");
    tick_pending();
    const std::uint8_t before = ticks_handled();
    EXPECT_EQ(output_of("stepover"), "stepover: NOP, now at 0x0019 loop+1\n");
    EXPECT_EQ(ticks_handled(), before + 1);
    EXPECT_EQ(host.board->registers().psp, 0xE0);

    tick_pending();
    EXPECT_EQ(output_of("stepinto"), "stepinto: JMP loop, now at 0x0004 0004h\n");
    EXPECT_NE(output_of("where").find("where: interrupt: tick"), std::string::npos);

    // With the option off (the default), the pending interrupt waits while stepping.
    run("runto loop");
    run("interrupt disable");
    tick_pending();
    EXPECT_EQ(output_of("stepinto"), "stepinto: NOP, now at 0x0019 loop+1\n");
}

TEST_F(ChipWords, PinsStimulusAndWaveformWords) {
    EXPECT_EQ(output_of("xpin P0.2 0"), "xpin: P0.2 driven low\n");
    std::string pins = output_of("xpin");
    EXPECT_NE(pins.find("xpin: P0 pins 7..0 00000000, chip drives 11111111, driven from outside 00000100 (to "
                        "00000000)\n"),
              std::string::npos)
        << pins;
    EXPECT_NE(pins.find(", pending interrupts 0x"), std::string::npos);

    const auto folder =
        std::filesystem::temp_directory_path() / ("q8_chip_words_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string good = (folder / "good.stim").string(), bad = (folder / "bad.stim").string();
    std::ofstream(good) << "10us P1.0 1\n+10us P1.0 0\n";
    std::ofstream(bad) << "10us P1.0 1\n20us P9.0 0\n";
    EXPECT_EQ(output_of("xstimulus " + good),
              "xstimulus: 2 changes from " + good + ", timed from the target's next run\n");
    EXPECT_EQ(output_of("xstimulus " + bad),
              "xstimulus: " + bad + ": line 2: \"P9.0\" is not a pin (P0.0 to P3.7)\n");
    EXPECT_EQ(output_of("xstimulus " + (folder / "none").string()),
              "xstimulus: cannot read " + (folder / "none").string() + "\n");
    EXPECT_EQ(output_of("xstimulus stop"), "xstimulus: stopped\n");

    const std::string vcd = (folder / "w.vcd").string();
    EXPECT_EQ(output_of("xvcd " + vcd + " GLOBAL_IE 0x24"), "xvcd: recording to " + vcd + "\n");
    EXPECT_EQ(output_of("xvcd " + vcd + " NOSUCH"), "xvcd: no IO register NOSUCH on this chip\n");
    EXPECT_EQ(output_of("xvcd stop"), "xvcd: " + vcd + " written\n");
    EXPECT_EQ(output_of("xvcd stop"), "xvcd: nothing was being recorded\n");
    std::ifstream in(vcd);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(" GLOBAL_IE [7:0] $end"), std::string::npos);
    EXPECT_NE(text.find(" TIMER_LO [7:0] $end"), std::string::npos);

    EXPECT_EQ(output_of("xpin P4.0 1"),
              "xpin: \"P4.0 1\" is not a pin (P0.0 to P3.7) and a level (0, 1 or z)\n");
    EXPECT_EQ(output_of("xpin P0.0"),
              "xpin: give no words to see the pins, or a pin and a level: xpin P0.3 1 (0, "
              "1 or z)\n");
    EXPECT_EQ(output_of("xvcd"), "xvcd: give a file and up to 32 IO registers (names or numbers), or stop\n");
    std::filesystem::remove_all(folder);
}

} // namespace
