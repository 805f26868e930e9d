// "trap": breakpoints with conditions, hit rules and log messages. On a scripted board the host's path
// is checked frame by frame (a false condition costs a register read, the bytes it names and a run, and
// the status shows the target running); on the simulated board whole programs stop only where the
// condition holds, and a download moves each breakpoint with its line.
#include "engine/symbol_file.h"
#include "tests/support/engine_on_sim.h"
#include "tests/support/scripted_line.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace cldb;

namespace {

using bytes = std::vector<std::uint8_t>;
using testing_support::frame;

class TrapOnScriptedBoard : public testing_support::ScriptedEngine {
protected:
    // An MR reply with the board's checksum (data and checksum add up to 0).
    void queue_read_reply(const bytes& data) {
        bytes reply{0x00};
        std::uint8_t sum = 0;
        for (std::uint8_t byte : data) {
            reply.push_back(byte);
            sum = static_cast<std::uint8_t>(sum + byte);
        }
        reply.push_back(static_cast<std::uint8_t>(-sum));
        queue_reply(reply);
    }
    static bytes mr(char area, std::uint32_t address, std::uint32_t count) {
        return frame({'M', 'R', static_cast<std::uint8_t>(area), 0, static_cast<std::uint8_t>(address >> 8),
                      static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(count)});
    }
    // The register record of a target stopped at `pc` with A = `a`.
    void queue_registers(std::uint16_t pc, std::uint8_t a) {
        queue_reply(
            {0x00, a, 0, 0, 0xD0, static_cast<std::uint8_t>(pc), static_cast<std::uint8_t>(pc >> 8), 0xE0});
    }
    void queue_stopped_at_breakpoint() { queue_reply({0x00, 0x10, 0x04, 0x00, 0x01}); }
    void queue_running() { queue_reply({0x00, 0x10, 0x84, 0x00, 0x00}); }

    void SetUp() override {
        ScriptedEngine::SetUp();
        queue_reply({0x00});
        run("trap address 0x10");
        EXPECT_EQ(writes(), (std::vector<bytes>{frame({'B', 'S', 0x00, 0x10})}));
        queue_reply({0x00});
        run("run");
        clear_writes();
        clear_output();
    }
};

TEST_F(TrapOnScriptedBoard, AFalseConditionRunsOnSilentlyAndATrueOneStops) {
    run("trap condition 1 [5] + io[2] == 3");
    clear_output();
    // False (2 + 0): registers, the RAM byte, the IO byte, run again; the status read again says running.
    queue_stopped_at_breakpoint();
    queue_registers(0x10, 0);
    queue_read_reply({2});
    queue_read_reply({0});
    queue_reply({0x00});
    queue_running();
    run("status");
    EXPECT_EQ(writes(), (std::vector<bytes>{frame({0x01}), frame({'G', 'G'}), mr('C', 5, 1), mr('G', 2, 1),
                                            frame({'C', 'R'}), frame({0x01})}));
    EXPECT_EQ(output(), "status reply status 0108400\n");
    EXPECT_NE(record.board_status & board_status_bit::running, 0u);

    // True (2 + 1): the stop stands and counts as a hit.
    clear_writes();
    clear_output();
    queue_stopped_at_breakpoint();
    queue_registers(0x10, 0);
    queue_read_reply({2});
    queue_read_reply({1});
    run("status");
    EXPECT_EQ(writes(), (std::vector<bytes>{frame({0x01}), frame({'G', 'G'}), mr('C', 5, 1), mr('G', 2, 1)}));
    EXPECT_EQ(record.board_status & board_status_bit::running, 0u);
    clear_output();
    run("trap list");
    EXPECT_EQ(output(), "trap 1 0x0010 at 0x0010 enabled, if [5] + io[2] == 3, 1 hit\n");
}

TEST_F(TrapOnScriptedBoard, HitRulesAndLogpointsGoOnUntilTheirHit) {
    run("trap hits 1 = 2");
    run("trap log 1 A is {A}");
    clear_output();
    // Hit 1: not yet; hit 2: the message, and on; no condition means no memory read.
    for (std::uint8_t a : {7, 8}) {
        queue_stopped_at_breakpoint();
        queue_registers(0x10, a);
        queue_reply({0x00});
        queue_running();
    }
    run("status");
    run("status");
    EXPECT_EQ(output(), "status reply status 0108400\nA is 8\nstatus reply status 0108400\n");
    const std::vector<bytes> one_round = {frame({0x01}), frame({'G', 'G'}), frame({'C', 'R'}), frame({0x01})};
    std::vector<bytes> expected = one_round;
    expected.insert(expected.end(), one_round.begin(), one_round.end());
    EXPECT_EQ(writes(), expected);
}

TEST_F(TrapOnScriptedBoard, AStopElsewhereOrWithoutAnAnswerStands) {
    run("trap condition 1 A == 1");
    // The board stopped at another address (a "break set" of the user's): no condition applies.
    queue_stopped_at_breakpoint();
    queue_registers(0x20, 0);
    run("status");
    EXPECT_EQ(record.board_status & board_status_bit::running, 0u);
    // The registers do not come: the stop is shown rather than guessed away.
    queue_reply({0x00});
    run("run");
    clear_writes();
    queue_stopped_at_breakpoint();
    run("status");
    EXPECT_EQ(record.board_status & board_status_bit::running, 0u);
    EXPECT_EQ(writes().size(), 2u);
}

TEST_F(TrapOnScriptedBoard, WrongFormsSayWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {"trap", "trap: trap line FILE:LINE"},
        {"trap condition 1 A ==", "trap: condition \"A ==\": column 5: an operand is missing\n"},
        {"trap condition 9 A == 1", "trap: there is no breakpoint 9\n"},
        {"trap hits 1 = 0", "trap: a hit count is"},
        {"trap log 1 {A", "trap: log message \"{A\": column 1: \"{\" without its \"}\"\n"},
        {"trap address 4000h", "is not an address in program memory"},
        {"trap line counter.asm", "trap: a line is FILE:LINE"},
        {"trap bogus", "\"bogus\" is not a trap word"},
    };
    for (const auto& [line, expected] : cases) {
        clear_output();
        run(line);
        EXPECT_NE(output().find(expected), std::string::npos) << line << ": " << output();
    }
    EXPECT_TRUE(writes().empty());
}

// A loop on the simulated board: ticks (RAM 5) and A count up.
//   0000 23 05  inc [ticks]    (loop.asm:2)
//   0002 21     inc a          (loop.asm:3)
//   0003 80 00  back: jmp 0    (loop.asm:4)
class TrapOnSim : public test::EngineOnSim {
protected:
    void SetUp() override {
        connect();
        ASSERT_TRUE(host.board->write_memory('A', 0, bytes{0x23, 0x05, 0x21, 0x80, 0x00}));
        auto table = std::make_shared<symbol_table>();
        table->add(symbol{"back", 0x03, symbol_kind::code});
        table->add(symbol{"ticks", 0x05, symbol_kind::data});
        table->add(line_range{0x00, 0x01, "loop.asm", 2});
        table->add(line_range{0x02, 0x02, "loop.asm", 3});
        table->add(line_range{0x03, 0x04, "loop.asm", 4});
        table->set_origin("loop.sym");
        record.debug().set_symbols(table);
        run("reg PC 0");
        run("reg A 0");
        host.clear_output();
    }
    std::string output_of(const std::string& line) {
        host.clear_output();
        run(line);
        return host.output();
    }
};

TEST_F(TrapOnSim, TheTargetStopsOnlyWhereTheConditionHolds) {
    EXPECT_EQ(output_of("trap line loop.asm:3"), "trap 1 loop.asm:3 at 0x0002 enabled, 0 hits\n");
    run("trap condition 1 [ticks] == 7");
    run("trap label back");
    run("trap hits 2 = 2");
    run("trap log 2 A={A} ticks={[ticks]}");
    run("run");
    EXPECT_EQ(output_of("untilstop"),
              "A=2 ticks=2\nuntilstop: the target is stopped (breakpoint) at PC 0x0002\n");
    EXPECT_EQ(host.board->registers().a, 6);
    EXPECT_EQ(host.board->read_memory('C', 5, 1), bytes{7});
    // Disabled, the breakpoint leaves the board; the HALT-free loop then only stops by the host.
    run("trap disable 1");
    EXPECT_EQ(host.board->read_memory('B', 2, 1), bytes{0});
    EXPECT_EQ(host.board->read_memory('B', 3, 1), bytes{1});
    run("trap enable 1");
    run("trap condition 1");
    run("trap hits 1 % 3");
    run("run");
    run("untilstop");
    EXPECT_EQ(host.board->registers().a, 9); // hits at A = 7, 8, 9: the third stops
    run("trap delete all");
    EXPECT_EQ(host.board->read_memory('B', 0, 8), bytes(8, 0));
}

TEST_F(TrapOnSim, ARunToStopsWhereItWasSentWhateverTheConditionThereSays) {
    run("trap label back");
    run("trap condition 1 A == 200");
    EXPECT_EQ(output_of("runto back"), "runto: at 0x0003 back (loop.asm:4)\n");
    EXPECT_EQ(host.board->registers().pc, 3);
    // Without the run to, the same breakpoint lets the target pass until A is 200.
    run("run");
    run("untilstop");
    EXPECT_EQ(host.board->registers().a, 200);
}

TEST_F(TrapOnSim, ADownloadMovesEachBreakpointWithItsLine) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("trap_words_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    run("trap line loop.asm:3");
    run("trap label back");
    run("trap address 0");
    run("trap line gone.inc:1");
    // Two NOPs added on line 1, above the loop: every line keeps its number, every address moves by 2.
    std::ofstream(folder / "loop.rom") << "20 20 23 05 21 80 02\n";
    symbol_table table;
    table.add(symbol{"back", 0x05, symbol_kind::code});
    table.add(symbol{"ticks", 0x05, symbol_kind::data});
    table.add(line_range{0x00, 0x01, "loop.asm", 1});
    table.add(line_range{0x02, 0x03, "loop.asm", 2});
    table.add(line_range{0x04, 0x04, "loop.asm", 3});
    table.add(line_range{0x05, 0x06, "loop.asm", 4});
    std::ofstream sym(folder / "loop.sym");
    write_symbol_file(sym, table);
    sym.close();
    const std::string said = output_of("pload " + (folder / "loop.rom").string());
    EXPECT_NE(said.find("trap 1: loop.asm:3 now at 0x0004\n"), std::string::npos) << said;
    EXPECT_NE(said.find("trap 2: back now at 0x0005\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("trap 3"), std::string::npos) << said; // an address stays where it was
    EXPECT_EQ(said.find("trap 4"), std::string::npos) << said; // still not part of the program
    EXPECT_EQ(host.board->read_memory('B', 0, 7), (bytes{1, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(output_of("trap list"),
              "trap 1 loop.asm:3 at 0x0004 enabled, 0 hits\n"
              "trap 2 back at 0x0005 enabled, 0 hits\n"
              "trap 3 0x0000 at 0x0000 enabled, 0 hits\n"
              "trap 4 gone.inc:1 unresolved enabled (gone.inc is not part of the program), 0 hits\n");
    std::filesystem::remove_all(folder);
}

} // namespace
