// The debugging words against the simulated board: step over and out (nested calls, a breakpoint inside
// the callee, a RET with an empty stack), run to an address by name, the call stack of a three-deep
// chain, time-outs and Abort, and expectations. Every run checks that the board's breakpoint area is
// exactly the user's afterwards.
#include "engine/symbol_table.h"
#include "tests/support/engine_on_sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

using namespace cldb;

namespace {

using bytes = std::vector<std::uint8_t>;

// start: sets the program stack to E0h and calls a three-deep chain, then halts at done.
//   0000 19 E0  mov a,0E0h      0002 60  mov psp,a      0003 90 10  call outer   0005 00 done: halt
//   0006 80 05  jmp done
//   0010 90 20  outer: call middle    0012 3F ret
//   0020 90 30  middle: call inner    0022 3F ret
//   0030 21 inner: inc a   0031 21 inc a   0032 3F ret
//   0040 3F lone: ret (reached only by setting PC)
//   0050 80 50  spin: jmp spin
//   0060 90 60  self: call self (recursion that never ends)
const std::vector<std::pair<std::uint16_t, bytes>> program = {
    {0x0000, {0x19, 0xE0, 0x60, 0x90, 0x10, 0x00, 0x80, 0x05}},
    {0x0010, {0x90, 0x20, 0x3F}},
    {0x0020, {0x90, 0x30, 0x3F}},
    {0x0030, {0x21, 0x21, 0x3F}},
    {0x0040, {0x3F}},
    {0x0050, {0x80, 0x50}},
    // rec: dec a; jz out; call rec; ret; out: ret (recursion A levels deep)
    {0x0070, {0x25, 0xA0, 0x76, 0x90, 0x70, 0x3F, 0x3F}},
};

std::shared_ptr<symbol_table> program_symbols() {
    auto table = std::make_shared<symbol_table>();
    for (auto [name, address] : std::initializer_list<std::pair<const char*, std::uint32_t>>{{"start", 0x00},
                                                                                             {"done", 0x05},
                                                                                             {"outer", 0x10},
                                                                                             {"middle", 0x20},
                                                                                             {"inner", 0x30},
                                                                                             {"lone", 0x40},
                                                                                             {"spin", 0x50},
                                                                                             {"rec", 0x70}}) {
        table->add(symbol{name, address, symbol_kind::code});
    }
    table->add(symbol{"result", 0x20, symbol_kind::data});
    table->add(line_range{0x0030, 0x0030, "chain.asm", 12});
    table->set_origin("chain.sym");
    return table;
}

class DebugWords : public test::EngineOnSim {
protected:
    void SetUp() override {
        connect();
        for (const auto& [address, code] : program) {
            ASSERT_TRUE(host.board->write_memory('A', address, code));
        }
        record.debug().set_symbols(program_symbols());
        run("reg PC 0");
        host.board->clear_frame_record();
        host.clear_output();
    }

    bytes breakpoint_area() { return host.board->read_memory('B', 0, 0x4000); }
    q8board::Registers registers() { return host.board->registers(); }

    // The output of one line, the output cleared before it.
    std::string output_of(const std::string& line) {
        host.clear_output();
        run(line);
        return host.output();
    }

    bool board_saw(const bytes& frame) {
        for (const bytes& each : host.board->frame_record()) {
            if (each == frame) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(DebugWords, StepOverAPlainInstructionIsOneStep) {
    EXPECT_EQ(output_of("stepover"), "stepover: MOV A,0E0h, now at 0x0002 start+2\n");
    EXPECT_EQ(registers().pc, 0x0002);
    EXPECT_TRUE(board_saw({'C', 'S'}));
    EXPECT_FALSE(board_saw({'C', 'R'}));
    EXPECT_EQ(record.debug().instructions_stepped(), 1u);
    EXPECT_EQ(record.debug().cycles_executed(), 4u);
}

// A step sends what its reply does not bring back: the registers only when something went to the board
// since the last step, the instruction in one read, and the status word only after a HALT.
TEST_F(DebugWords, StepsReadOnlyWhatTheStepReplyDoesNotCarry) {
    const bytes registers_read{'G', 'G'};
    const bytes step{'C', 'S'};
    const bytes status{0x01};
    auto instruction_read = [](std::uint8_t address) { return bytes{'M', 'R', 'A', 0, 0, address, 2}; };
    const struct {
        const char* line;
        std::vector<bytes> frames;
    } cases[] = {
        // "reg PC 0" went to the board before: the registers are read once.
        {"stepinto", {registers_read, instruction_read(0x00), step}},
        {"stepover", {instruction_read(0x02), step}},
        // A register write in between: they are read again.
        {"reg X 5", {{'G', 'X', 5}}},
        {"stepinto", {registers_read, instruction_read(0x03), step}},
        {"stepinto", {instruction_read(0x10), step}},
        {"reg PC 5", {{'G', 'L', 5}, {'G', 'H', 0}}},
        // HALT keeps its stop reason on the board: the status word is read after it.
        {"stepinto", {registers_read, instruction_read(0x05), step, status}},
    };
    for (const auto& each : cases) {
        host.board->clear_frame_record();
        run(each.line);
        EXPECT_EQ(host.board->frame_record(), each.frames) << each.line;
    }
    EXPECT_EQ(record.board_status & board_status_bit::stop_reason_mask, stop_halt);
}

// After a plain step the record's run bits and stop reason are what a status read would give, without
// one; after a run that stopped at a breakpoint too.
TEST_F(DebugWords, AStepLeavesTheRecordsRunStateCurrent) {
    constexpr std::uint32_t run_state =
        board_status_bit::running | board_status_bit::started | board_status_bit::stop_reason_mask;
    run("break set 0x0003");
    run("run");
    run("untilstop");
    ASSERT_EQ(record.board_status & run_state, board_status_bit::started | stop_breakpoint);
    run("stepinto");
    const std::uint32_t after_step = record.board_status & run_state;
    EXPECT_EQ(after_step, 0u);
    run("status");
    EXPECT_EQ(record.board_status & run_state, after_step);
}

// Every debugging word counts: a step its instruction, a run it starts (stepover of a CALL, stepout,
// runto) what the board's CPU executed, so the cost of a subroutine stepped over can be read. "run",
// "reset" and "zerocounters" start the counts again at 0.
TEST_F(DebugWords, CountersCountStepsAndTheirCyclesSinceTheLastRun) {
    run("stepinto"); // MOV A,0E0h: 4 cycles
    run("stepinto"); // MOV PSP,A: 4
    EXPECT_EQ(host.output(), "stepinto: MOV A,0E0h, now at 0x0002 start+2\n"
                             "stepinto: MOV PSP,A, now at 0x0003 start+3\n");
    host.clear_output();
    run("stepinto"); // CALL outer: 10
    EXPECT_EQ(host.output(), "stepinto: CALL outer, now at 0x0010 outer\n");
    EXPECT_EQ(registers().pc, 0x0010);
    EXPECT_EQ(record.debug().instructions_stepped(), 3u);
    EXPECT_EQ(record.debug().cycles_executed(), 18u);
    EXPECT_TRUE(record.debug().cycles_known());
    // MOV PSP,A marked the program stack's base.
    EXPECT_EQ(record.debug().stack_base(), std::optional<std::uint8_t>(0xE0));
    // CALL middle, CALL inner (10 each), INC A twice (4 each), RET twice (8 each): 6 more, 44 cycles.
    run("stepover");
    EXPECT_EQ(record.debug().instructions_stepped(), 9u);
    EXPECT_EQ(record.debug().cycles_executed(), 62u);
    run("stepinto"); // RET: 8
    EXPECT_EQ(record.debug().instructions_stepped(), 10u);
    EXPECT_EQ(record.debug().cycles_executed(), 70u);
    run("run");
    EXPECT_EQ(record.debug().instructions_stepped(), 0u);
    EXPECT_EQ(record.debug().cycles_executed(), 0u);

    const struct {
        const char* line;
        std::uint64_t instructions;
        std::uint64_t cycles;
    } counted[] = {
        {"reg PC 0", 0, 0},     {"stepinto", 1, 4}, // MOV A,0E0h
        {"stepinto", 2, 8},                         // MOV PSP,A
        {"runto inner", 5, 38},                     // three CALLs
        {"stepout", 8, 54},                         // INC A, INC A, RET: back in middle
        {"zerocounters", 0, 0}, {"stepout", 1, 8},  // middle's RET: back in outer
        {"stepinto", 2, 16},                        // outer's RET
        {"reset", 0, 0},
    };
    for (const auto& each : counted) {
        run(each.line);
        EXPECT_EQ(record.debug().instructions_stepped(), each.instructions) << each.line;
        EXPECT_EQ(record.debug().cycles_executed(), each.cycles) << each.line;
    }
}

// After a HALT the board's PC is past it: "where" names the HALT as where the target stopped; any other
// stop says nothing more.
TEST_F(DebugWords, WhereNamesTheHaltTheTargetStoppedAt) {
    run("reg PC 5");
    EXPECT_EQ(output_of("where"), "where: at 0x0005 done: HALT\n");
    run("stepinto");
    EXPECT_EQ(output_of("where"), "where: at 0x0006 done+1: JMP done\n"
                                  "where: stopped at HALT at 0x0005 done\n");
    run("stepinto"); // the JMP: no longer stopped by the HALT
    EXPECT_EQ(output_of("where"), "where: at 0x0005 done: HALT\n");
}

TEST_F(DebugWords, StepOverACallRunsTheWholeChainAndRestoresBreakpoints) {
    run("break set 0x0050"); // a user breakpoint elsewhere stays
    run("stepover");
    run("stepover");
    bytes before = breakpoint_area();
    EXPECT_EQ(output_of("stepover"), "stepover: at 0x0005 done\n");
    q8board::Registers now = registers();
    EXPECT_EQ(now.pc, 0x0005);
    EXPECT_EQ(now.psp, 0xE0);
    EXPECT_EQ(now.a, 0xE2); // inner ran: the callee was executed, not skipped
    EXPECT_EQ(breakpoint_area(), before);
    EXPECT_EQ(before[0x0050], 1);
}

// A recursive call meets its own return address deeper in the stack first: step over runs on until
// the stack is back at the caller's depth.
TEST_F(DebugWords, StepOverARecursiveCallReturnsAtTheCallersDepth) {
    run("reg PC 0x73");
    run("reg A 3");
    run("reg PSP 0xE0");
    bytes before = breakpoint_area();
    EXPECT_EQ(output_of("stepover"), "stepover: at 0x0075 rec+5\n");
    q8board::Registers now = registers();
    EXPECT_EQ(now.pc, 0x0075);
    EXPECT_EQ(now.psp, 0xE0);
    EXPECT_EQ(now.a, 0x00); // every level ran
    EXPECT_EQ(breakpoint_area(), before);
}

TEST_F(DebugWords, StepOverStopsAtAUserBreakpointInsideTheCallee) {
    run("stepover");
    run("stepover");
    run("break set inner+1"); // a name of the loaded symbols
    bytes before = breakpoint_area();
    EXPECT_EQ(output_of("stepover"),
              "stepover: stopped (breakpoint) at 0x0031 inner+1 before reaching 0x0005 done\n");
    EXPECT_EQ(registers().pc, 0x0031);
    EXPECT_EQ(breakpoint_area(), before);
    EXPECT_EQ(before[0x0005], 0) << "the temporary breakpoint is gone";
    // Step out from there finishes inner, then middle, then outer.
    EXPECT_EQ(output_of("stepout"), "stepout: at 0x0022 middle+2\n");
    EXPECT_EQ(registers().psp, 0xE4);
    EXPECT_EQ(output_of("stepout"), "stepout: at 0x0012 outer+2\n");
    EXPECT_EQ(output_of("stepout"), "stepout: at 0x0005 done\n");
    EXPECT_EQ(registers().psp, 0xE0);
    EXPECT_EQ(breakpoint_area(), before);
}

TEST_F(DebugWords, BreakpointsByNameOnlyForKnownNames) {
    run("break set outer");
    run("break set middle+2");
    run("break clear outer");
    run("break set nowhere"); // not a symbol: read as a number, as always (address 0)
    bytes area = breakpoint_area();
    EXPECT_EQ(area[0x10], 0);
    EXPECT_EQ(area[0x22], 1);
    EXPECT_EQ(area[0x00], 1);
    EXPECT_EQ(host.output(),
              "return break status 0return break status 0return break status 0return break status 0");
}

TEST_F(DebugWords, CallStackOfAThreeDeepChain) {
    run("runto inner");
    EXPECT_EQ(host.output(), "runto: at 0x0030 inner (chain.asm:12)\n");
    EXPECT_EQ(output_of("callstack"), "callstack: at 0x0030 inner (chain.asm:12)\n"
                                      "callstack: 1: returns to 0x0022 middle+2 (stack at 0xe4)\n"
                                      "callstack: 2: returns to 0x0012 outer+2 (stack at 0xe2)\n"
                                      "callstack: 3: returns to 0x0005 done (stack at 0xe0)\n");
    std::vector<call_frame> frames = record.debug().call_stack();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].return_address, 0x0022);
    EXPECT_EQ(frames[2].return_address, 0x0005);
    EXPECT_EQ(frames[2].stack_address, 0xE0);
}

TEST_F(DebugWords, StepOutWithAnEmptyStackRunsNothing) {
    EXPECT_EQ(output_of("stepout"),
              "stepout: the call stack is empty at 0x0000 start; nothing to return from\n");
    EXPECT_FALSE(board_saw({'C', 'R'}));
    EXPECT_EQ(registers().pc, 0x0000);
    EXPECT_GT(engine.failed_commands(), 0u);
}

TEST_F(DebugWords, StepOverARetWithAnEmptyStackIsOneStep) {
    run("reg PC 0x40");
    host.board->clear_frame_record();
    std::string out = output_of("stepover");
    EXPECT_EQ(out.rfind("stepover: RET, now at ", 0), 0u) << out;
    EXPECT_TRUE(board_saw({'C', 'S'}));
    EXPECT_FALSE(board_saw({'C', 'R'}));
    EXPECT_EQ(registers().psp, 0xFE); // the RET took its address from below the empty stack
}

TEST_F(DebugWords, RunToStopsAtAUserBreakpointOnTheWayAndKeepsIt) {
    run("break set 0x20");
    bytes before = breakpoint_area();
    EXPECT_EQ(output_of("runto inner"),
              "runto: stopped (breakpoint) at 0x0020 middle before reaching 0x0030 inner (chain.asm:12)\n");
    EXPECT_EQ(breakpoint_area(), before);
    // A user breakpoint at the address itself is used and kept.
    run("break set 0x30");
    before = breakpoint_area();
    EXPECT_EQ(output_of("runto inner"), "runto: at 0x0030 inner (chain.asm:12)\n");
    EXPECT_EQ(breakpoint_area(), before);
    EXPECT_EQ(before[0x30], 1);
}

TEST_F(DebugWords, RunToAWrongAddressSaysWhy) {
    struct Case {
        const char* line;
        const char* output;
    };
    const Case cases[] = {
        {"runto",
         "runto: give the address (a number or a name) and at most the longest wait in whole seconds, as "
         "in \"runto done 10\"\n"},
        {"runto nowhere", "runto: \"nowhere\" is neither a number nor a name in the program's symbols\n"},
        {"runto 0x4000", "runto: the address 0x4000 lies beyond program memory (3FFFh)\n"},
        {"runto done ten",
         "runto: give the address (a number or a name) and at most the longest wait in whole "
         "seconds, as in \"runto done 10\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_of(c.line), c.output);
    }
    EXPECT_TRUE(host.board->frame_record().empty());
}

TEST_F(DebugWords, ATimeOutStopsTheTargetAndRestoresBreakpoints) {
    run("reg PC 0x50");
    bytes before = breakpoint_area();
    EXPECT_EQ(output_of("runto done 1"),
              "runto: the target was still running after 1 s; stopped at 0x0050 spin\n");
    EXPECT_EQ(breakpoint_area(), before);
    EXPECT_EQ(host.board->status_word() & 0x800000u, 0u);
}

TEST_F(DebugWords, AbortEndsTheWaitAndRestoresBreakpoints) {
    run("reg PC 0x50");
    bytes before = breakpoint_area();
    host.clear_output();
    cldbmain::post(&engine, split_words("runto done 3600"));
    // Wait (on the board's own state, not a timer) until the target runs, then Abort.
    while ((host.board->status_word() & 0x800000u) == 0) {
        std::this_thread::yield();
    }
    engine.abandon_exchange();
    ASSERT_TRUE(engine.wait_until_idle(std::chrono::seconds(60)));
    EXPECT_EQ(host.output(), "runto: the serial line failed (0x8006): abandoned by the user (Abort)\n");
    EXPECT_EQ(breakpoint_area(), before);
    EXPECT_EQ(host.board->status_word() & 0x800000u, 0u);
}

TEST_F(DebugWords, NewWordsAreSelectedOnlyByTheirFullNames) {
    EXPECT_EQ(output_of("stepo"), "");
    EXPECT_EQ(output_of("runt"), "");
    EXPECT_EQ(output_of("exp"), "");
    EXPECT_TRUE(host.board->frame_record().empty());
    // "s" still selects status, "st" too; "step" is the old single step.
    EXPECT_EQ(output_of("step").rfind("status: ", 0), 0u);
}

TEST_F(DebugWords, ExpectationsPassFailAndAreCounted) {
    run("runto done");
    host.board->write_memory('C', 0x20, bytes{0x37, 0x00});
    struct Case {
        const char* line;
        const char* output;
        bool counted;
        bool passed;
    };
    const Case cases[] = {
        {"expect A is 0xE2", "expect A is 0xE2: passed\n", true, true},
        {"expect A is 0E2h", "expect A is 0E2h: passed\n", true, true},
        {"expect A is 0x37", "expect A is 0x37: FAILED, A is 0xe2\n", true, false},
        {"expect PSP is 0xE0", "expect PSP is 0xE0: passed\n", true, true},
        {"expect PC is done", "expect PC is done: passed\n", true, true},
        {"expect RAM 20h..21h is 37 00", "expect RAM 20h..21h is 37 00: passed\n", true, true},
        {"expect RAM result is 0x37", "expect RAM result is 0x37: passed\n", true, true},
        {"expect RAM 20h..21h is 37 01", "expect RAM 20h..21h is 37 01: FAILED, RAM 20h..21h is 37 00\n",
         true, false},
        {"expect stopped at done", "expect stopped at done: passed\n", true, true},
        {"expect stopped at inner", "expect stopped at inner: FAILED, the target is stopped at 0x0005 done\n",
         true, false},
        {"expect running", "expect running: FAILED, the target is stopped\n", true, false},
        {"expect RAM 20h..21h is 37", "expect: 2 bytes in 20h..21h but 1 values given\n", false, false},
        {"expect Q is 1", "expect: \"Q\" is not A, B, X, PSP, DSP, PC, Z, C, RAM, IO, stopped or running\n",
         false, false},
        {"expect A is nothing",
         "expect: \"nothing\" is neither a number nor a name in the program's symbols\n", false, false},
    };
    for (const Case& c : cases) {
        std::uint64_t passed = record.debug().expectations_passed();
        std::uint64_t failed = record.debug().expectations_failed();
        std::uint64_t failed_commands = engine.failed_commands();
        EXPECT_EQ(output_of(c.line), c.output);
        EXPECT_EQ(record.debug().expectations_passed(), passed + (c.counted && c.passed ? 1 : 0)) << c.line;
        EXPECT_EQ(record.debug().expectations_failed(), failed + (c.counted && !c.passed ? 1 : 0)) << c.line;
        EXPECT_EQ(engine.failed_commands(), failed_commands + (c.passed ? 0 : 1)) << c.line;
    }
    // A HALT stops with PC after it: "stopped at done" still holds there.
    run("reg PC 0x0005");
    run("run");
    run("untilstop");
    EXPECT_EQ(registers().pc, 0x0006);
    EXPECT_EQ(output_of("expect stopped at done"), "expect stopped at done: passed\n");
}

// pload loads the symbols beside the program: the symbol file, else the listing's labels, else none;
// a damaged symbol file is reported line by line and the listing's labels take its place.
TEST_F(DebugWords, PloadLoadsTheSymbolsBesideTheProgram) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("q8symbols-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    const std::string program = (folder / "prog.hex").string();
    write("prog.hex", ":0100000000FF\n:00000001FF\n");
    struct Case {
        const char* symbols; // the .sym file, or null for none
        const char* listing; // the .lst file, or null for none
        const char* output;  // what pload prints before its result line
        const char* origin;  // where the table came from (empty: nothing loaded)
        std::size_t count;   // how many symbols
    };
    const char* listing = " ************ SYMBOLIC REFERENCE TABLE ************\n\n"
                          " Value  Label                                # Uses\n"
                          " -----  ------------------------------------ ------\n"
                          "   14H  done                                      1\n";
    const Case cases[] = {
        {"q8symbols 1\nfile 1 prog.asm\nsymbol code 0000 begin\nsymbol data 0010 total\nline 0000 0000 1 3\n",
         listing, "", "prog.sym", 2},
        {nullptr, listing, "", "prog.lst", 1},
        {nullptr, nullptr, "", "", 0},
        {"q8symbols 1\nsymbol code zz begin\nline 0000 0001 7 3\n", listing,
         "pload: PATH/prog.sym(2): a symbol line is \"symbol KIND HEXVALUE NAME\" (KIND code, data, constant "
         "or "
         "macro-local)\n"
         "pload: PATH/prog.sym: a line entry names file 7, which no file line defines\n"
         "pload: the symbols of PATH/prog.sym were not loaded\n",
         "prog.lst", 1},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(folder / "prog.sym");
        std::filesystem::remove(folder / "prog.lst");
        if (c.symbols != nullptr) {
            write("prog.sym", c.symbols);
        }
        if (c.listing != nullptr) {
            write("prog.lst", c.listing);
        }
        std::string expected = c.output;
        for (std::size_t at = expected.find("PATH"); at != std::string::npos; at = expected.find("PATH")) {
            expected.replace(at, 4, folder.string());
        }
        EXPECT_EQ(output_of("pload " + program), expected + "return fwrite status 0");
        auto table = record.debug().symbols();
        std::string origin =
            table->origin().empty() ? "" : std::filesystem::path(table->origin()).filename().string();
        EXPECT_EQ(origin, c.origin);
        EXPECT_EQ(table->symbols().size(), c.count);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
