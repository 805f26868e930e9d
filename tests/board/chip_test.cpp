// The chip around the CPU: pin logic, timer interrupts, the watchdog, freeze, stepping over interrupts,
// stimulus-driven pin changes and the waveform file they leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "board/chip_ports.h"
#include "board_harness.h"

namespace q8board::testing {
namespace {

// I/O register addresses the tests poke directly; the timer is 16 bits wide, with its high byte at
// timer_lo + 1, and cpu_scr carries the flag that marks a watchdog reset.
constexpr std::uint8_t global_ie = 0x20, timer_lo = 0x24, wdt_clr = 0x26, cpu_scr = 0xFF;
// Port 0 registers: the data latch and the register whose bit 0 enables the pin-change interrupt
// for P0.0.
constexpr std::uint8_t p0_data = 0x00, p0_ie = 0x04, p0_mode0 = 0x0A, p0_mode1 = 0x0B;

// Vectors at 0000h-000Bh jump to the handlers; each handler counts its source in RAM and returns.
//   main at 0010h: GLOBAL_IE = `enables`, P0_IE = 01h, P0 = FFh, EI, then a loop that clears the watchdog
//   when `clear_watchdog`. RAM 10h counts ticks, 11h overflows, 12h pin changes, 13h resets.
Bytes interrupt_program(std::uint8_t enables, bool clear_watchdog = true) {
    // The whole image starts as NOPs, so any byte the vectors, main code and handlers leave alone
    // is harmless; 50h bytes leave room for the last handler at 40h-42h.
    Bytes code(0x50, 0x20); // NOP
    // Six two-byte entries at 0000h-000Bh, each 80h nn jumping to nn in page 0: the entries at
    // 0004h, 0006h and 000Ah reach the handlers at 30h, 38h and 40h, and the other three reach
    // main at 10h, so each of those entries is counted as a start in RAM 13h.
    const Bytes vectors = {0x80, 0x10, 0x80, 0x10, 0x80, 0x30, 0x80, 0x38, 0x80, 0x10, 0x80, 0x40};
    std::copy(vectors.begin(), vectors.end(), code.begin());
    // Main begins with INC [13h], so every entry at 0010h, the first start or a watchdog reset, is
    // counted before the registers are set up again.
    const Bytes main_code = {0x23,
                             0x13, // 10: INC [13h]
                             0x19,
                             enables,
                             0x2A,
                             global_ie, // MOV A,enables / IOWR GLOBAL_IE
                             0x19,
                             0x01,
                             0x2A,
                             p0_ie, // P0_IE = 01h
                             0x19,
                             0xFF,
                             0x2A,
                             p0_data, // P0 latch FFh: inputs with pull-up
                             0x72,    // 1E: EI
                             clear_watchdog ? std::uint8_t{0x2A} : std::uint8_t{0x20},
                             clear_watchdog ? wdt_clr : std::uint8_t{0x20}, // 1F: IOWR WDT_CLR (or NOPs)
                             0x80,
                             0x1F}; // 21: JMP 001Fh
    // Placed at 0010h, where the vector jumps to main land.
    std::copy(main_code.begin(), main_code.end(), code.begin() + 0x10);
    // Each handler takes three bytes (INC, its counter, RETI), and the eight-byte spacing keeps
    // them apart: 30h counts in RAM 10h, 38h in 11h and 40h in 12h.
    for (auto [at, counter] : {std::pair{0x30, 0x10}, {0x38, 0x11}, {0x40, 0x12}}) {
        code[at] = 0x23; // INC [counter]
        code[at + 1] = static_cast<std::uint8_t>(counter);
        code[at + 2] = 0x73; // RETI
    }
    return code;
}

// Copies to program address 0000h and leaves every byte past the code as it was.
void load(Target& target, const Bytes& code) {
    std::copy(code.begin(), code.end(), target.memory.program.begin());
}

TEST(ChipPins, ModesLatchAndOutsideDrive) {
    struct Case {
        const char* what;
        // As the cases use them: the latch, two mode bytes, a mask of pins driven from outside and
        // the levels of that drive. pin_outputs is the mask of pins the chip drives itself.
        PortState state;
        std::uint8_t levels, outputs;
    };
    // Trace of "input with pull-up": modes 00h/FFh with latch 00h; outside drive reaches pins 0
    // and 1 (mask 03h) with levels 01h, so pin 0 is high, pin 1 low and the undriven pins are
    // pulled up, giving FDh. The chip drives no pin, so outputs are 00h. With latch FFh the
    // undriven pins are pulled down, giving 01h.
    const Case cases[] = {
        {"power-up mode reads back the latch", {0x5A, 0, 0, 0, 0}, 0x5A, 0xA5},
        {"quasi pin released by 1 follows a low drive", {0xFF, 0, 0, 0x01, 0x00}, 0xFE, 0x00},
        {"quasi pin at 0 wins over a high drive", {0x00, 0, 0, 0x01, 0x01}, 0x00, 0xFF},
        {"push-pull output ignores the outside", {0x0F, 0xFF, 0, 0xFF, 0xF0}, 0x0F, 0xFF},
        {"input with pull-up", {0x00, 0x00, 0xFF, 0x03, 0x01}, 0xFD, 0x00},
        {"input with pull-down", {0xFF, 0xFF, 0xFF, 0x03, 0x01}, 0x01, 0x00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pin_levels(c.state), c.levels) << c.what;
        EXPECT_EQ(pin_outputs(c.state), c.outputs) << c.what;
    }
}

TEST(ChipInterrupts, TickInterruptsAreCountedOnePerTick) {
    Target target;
    // Enable bit 02h is the tick, the same bit that pending() reports later.
    load(target, interrupt_program(0x02));
    target.run();
    // 1,200,000 cycles in 100 ms is a 12 MHz target clock.
    const std::uint64_t cycles = 1'200'000; // 100 ms
    target.execute(cycles);
    const std::uint64_t ticks = target.chip.time() / tick_cycles;
    // A tick that has been raised but not yet taken is still pending, so it counts toward the
    // total even though the handler has not yet incremented RAM 10h.
    EXPECT_EQ(target.memory.data[0x10] + (target.chip.pending() ? 1 : 0), ticks);
    EXPECT_EQ(target.memory.data[0x11], 0) << "overflow not enabled";
    // RAM 13h counts entries to 0010h, so 1 means only the first start.
    EXPECT_EQ(target.memory.data[0x13], 1) << "no reset";
    EXPECT_TRUE(target.running());
    // The handler returned each time: the program stack is back where it started.
    EXPECT_EQ(target.cpu.registers().psp, 0);
}

TEST(ChipInterrupts, OverflowAndTimerRegistersFollowTargetTime) {
    Target target;
    // Enable bit 04h is the overflow interrupt, counted by the handler at 38h in RAM 11h.
    load(target, interrupt_program(0x04));
    target.run();
    // The 1000 extra cycles give the CPU time to take the third overflow after it is raised.
    target.execute(3 * overflow_cycles + 1000);
    EXPECT_EQ(target.memory.data[0x11], 3);
    // The register holds chip time divided by timer_divider, cut to 16 bits. The low byte sits at
    // 24h and the high byte at 25h.
    const auto count = static_cast<std::uint16_t>(target.chip.time() / timer_divider);
    EXPECT_EQ(target.memory.io[timer_lo], count & 0xFF);
    EXPECT_EQ(target.memory.io[timer_lo + 1], count >> 8);
}

TEST(ChipInterrupts, IordOfTheTimerSeesTheCountMidSlice) {
    Target target;
    // IORD TIMER_LO / MOV [0],A / 40 NOPs / IORD TIMER_LO / MOV [1],A / HALT
    Bytes code = {0x29, timer_lo, 0x31, 0x00};
    // Each NOP takes 4 cycles, so 40 of them put 160 cycles between the two reads.
    code.insert(code.end(), 40, 0x20);
    // The trailing 00h is HALT, so execute() ends with StopReason::halt well inside its budget.
    code.insert(code.end(), {0x29, timer_lo, 0x31, 0x01, 0x00});
    load(target, code);
    target.run();
    target.execute(100000);
    EXPECT_EQ(target.last_stop(), StopReason::halt);
    // 5 + 5 + 160 cycles apart: 14 counts of 12 cycles.
    EXPECT_EQ(static_cast<std::uint8_t>(target.memory.data[1] - target.memory.data[0]), 14);
}

TEST(ChipWatchdog, ResetsOnlyWithTheOptionAndOnlyWithoutClears) {
    struct Case {
        const char* what;
        bool option;
        bool clears;
        // The first start counts as one, so every reset beyond it adds one.
        int resets; // RAM 13h counts starts from 0000h
    };
    for (const Case& c : {Case{"option on, never cleared", true, false, 3},
                          Case{"option off", false, false, 1}, Case{"option on, cleared", true, true, 1}}) {
        Target target;
        target.watchdog_enabled = c.option;
        load(target, interrupt_program(0x00, c.clears));
        target.run();
        // Two and a half watchdog periods let it expire after one and after two periods, but not a
        // third time.
        target.execute(watchdog_cycles * 5 / 2);
        EXPECT_EQ(target.memory.data[0x13], c.resets) << c.what;
        // The watchdog expires twice without clears even when the option is off; the option
        // decides only whether an expiry resets the CPU.
        EXPECT_EQ(target.chip.watchdog_expiries(), c.clears ? 0u : 2u) << c.what;
        // The watchdog-reset flag in CPU_SCR is set only when a reset actually happened.
        EXPECT_EQ((target.memory.io[cpu_scr] & cpu_scr_watchdog_reset) != 0, c.resets > 1) << c.what;
        EXPECT_TRUE(target.running()) << c.what;
    }
}

TEST(ChipStepping, StepsEnterAPendingInterruptOnlyWithTheInterruptOption) {
    for (bool option : {false, true}) {
        Target target;
        target.interrupt_enabled = option;
        load(target, interrupt_program(0x02));
        target.run();
        // After one and a half ticks, the first tick has been handled and the next has not yet
        // come.
        target.execute(tick_cycles * 3 / 2); // past one tick: handled
        target.stop();
        // idle() moves chip time on while the CPU stays stopped, so the second tick becomes
        // pending without being taken.
        target.idle(tick_cycles); // the next tick comes while stopped
        ASSERT_EQ(target.chip.pending(), 0x02);
        const std::uint16_t pc = target.cpu.registers().pc;
        // With the option on, the step enters the pending interrupt. Without it, the step runs one
        // instruction of the main loop and leaves the interrupt pending.
        target.step();
        if (option) {
            EXPECT_EQ(target.cpu.registers().pc, interrupt_vector(1));
            EXPECT_EQ(target.stopped_at_interrupt_entry(), 1);
            EXPECT_FALSE(target.cpu.registers().interrupts_enabled);
            EXPECT_EQ(target.interrupt_frames(), (std::vector<q8isa::InterruptFrame>{{0x00, 1}}));
            target.idle(1000);
            EXPECT_EQ(target.stopped_at_interrupt_entry(), 1) << "time passing while stopped changes nothing";
            // The three steps are the vector's JMP, the handler's INC and its RETI, which brings
            // the PC back to where the step began.
            target.step(); // JMP to the handler: no longer on the entry
            EXPECT_FALSE(target.stopped_at_interrupt_entry());
            target.step();
            target.step(); // RETI
            EXPECT_EQ(target.cpu.registers().pc, pc);
            EXPECT_TRUE(target.interrupt_frames().empty());
        } else {
            EXPECT_NE(target.cpu.registers().pc, interrupt_vector(1));
            EXPECT_NE(target.cpu.registers().pc, pc);
            EXPECT_EQ(target.chip.pending(), 0x02) << "still waiting";
        }
    }
}

TEST(ChipInterrupts, ABreakpointOnTheVectorStopsBeforeTheHandler) {
    Target target;
    load(target, interrupt_program(0x02));
    // With a breakpoint on the vector, entering the interrupt stops the target before the handler
    // has counted anything in RAM 10h.
    target.memory.breakpoints.set(interrupt_vector(1), true);
    target.run();
    target.execute(tick_cycles * 2);
    EXPECT_EQ(target.last_stop(), StopReason::breakpoint);
    EXPECT_EQ(target.cpu.registers().pc, interrupt_vector(1));
    EXPECT_EQ(target.stopped_at_interrupt_entry(), 1);
    EXPECT_EQ(target.memory.data[0x10], 0);
}

// board, clock, ask() and load() come from BoardFixture.
class ChipBoard : public BoardFixture {};

TEST_F(ChipBoard, FreezeHoldsTheTimerWhileTheTargetIsStopped) {
    auto timer = [&] {
        auto bytes = board.read_memory('G', timer_lo, 2);
        // TIMER_LO and TIMER_HI are read together from the 'G' area and joined into 16 bits.
        return bytes[0] | bytes[1] << 8;
    };
    int before = timer();
    clock->advance(10ms);
    // The mask keeps the difference right across a 16-bit wrap: 10 ms at 1 MHz is 10000 counts.
    EXPECT_EQ((timer() - before) & 0xFFFF, 10000) << "1 MHz while stopped, freeze off";
    // 'F' '1' turns freeze on; from then on, time passing while the target is stopped leaves the
    // timer where it is.
    ASSERT_EQ(ask({'F', '1'}), Bytes{0});
    before = timer();
    clock->advance(10ms);
    EXPECT_EQ(timer(), before);
}

TEST_F(ChipBoard, HostWritesReadBackAndDrivePinsThroughXRequests) {
    ASSERT_TRUE(board.write_memory('G', p0_data, Bytes{0x1C}));
    EXPECT_EQ(board.read_memory('G', p0_data, 1), Bytes{0x1C}) << "the stored latch, as before";
    // Pin 2 (latch 1) pulled low outside; P0.7 driven on a pin at 0 loses.
    EXPECT_EQ(ask({'X', 'P', 0, 2, 0}), Bytes{0});
    EXPECT_EQ(ask({'X', 'P', 0, 7, 1}), Bytes{0});
    auto reply = ask({'X', 'Q'});
    // The reply is one status byte followed by the snapshot, and it is exactly this long only when
    // there are no interrupt frames.
    ASSERT_EQ(reply.size(), 1 + q8isa::chip_snapshot_size) << "no interrupt frames";
    auto snapshot = q8isa::decode_chip_snapshot(std::span(reply).subspan(1));
    ASSERT_TRUE(snapshot);
    // Latch 1Ch leaves pins 2, 3 and 4 released high and holds the rest low. The outside pulls pin
    // 2 low, and the high drive on pin 7 loses to the latched 0, so only pins 3 and 4 read high
    // (18h). The driven mask has bits 2 and 7 set (84h).
    EXPECT_EQ(snapshot->ports[0].levels, 0x18);
    EXPECT_EQ(snapshot->ports[0].driven, 0x84);
    EXPECT_EQ(board.read_memory('G', p0_data, 1), Bytes{0x1C});
    // The CPU reads the pins: IORD P0 / MOV [0],A / HALT.
    load(0, {0x29, p0_data, 0x31, 0x00, 0x00});
    // 'C' 'R' starts the target; the next millisecond lets it reach HALT, and RAM 0 then holds
    // what IORD read from the pins, not the latch.
    ASSERT_EQ(ask({'C', 'R'}), Bytes{0});
    clock->advance(1ms);
    EXPECT_EQ(board.read_memory('C', 0, 1), Bytes{0x18});
    // Wrong forms.
    EXPECT_EQ(ask({'X', 'P', 4, 0, 0}), Bytes{reply_malformed});
    EXPECT_EQ(ask({'X', 'P', 0, 0, 3}), Bytes{reply_malformed});
    EXPECT_EQ(ask({'X', 'Z'}), Bytes{reply_unknown_request});
}

// "X" "V" from the line: refused by default, plain NAME.vcd names only into the board's waveform folder.
TEST(ChipWaveform, TheLineMayWriteOnlyWhereTheBoardAllows) {
    auto request = [](const std::string& path) {
        Bytes payload = {'X', 'V', 0};
        payload.insert(payload.end(), path.begin(), path.end());
        return payload;
    };
    auto text_of = [](const Bytes& reply) { return std::string(reply.begin() + 1, reply.end()); };
    // The process id keeps the folder apart from those of other test runs going on at the same
    // time.
    const auto folder =
        std::filesystem::temp_directory_path() / ("q8_chip_vcd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        auto clock = std::make_shared<ManualBoardClock>();
        Board board(clock);
        clock->advance(2100ms);
        auto reply = q8board::testing::exchange(board, request((folder / "a.vcd").string()));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->at(0), reply_malformed);
        // The reply text follows the status byte.
        EXPECT_EQ(text_of(*reply), "this board writes no waveform files on request (q8board: --vcd-folder)");
    }
    {
        auto clock = std::make_shared<ManualBoardClock>();
        BoardOptions options;
        options.waveform_files = WaveformFiles::named_in_folder;
        options.waveform_folder = folder.string();
        Board board(clock, options);
        clock->advance(2100ms);
        // Refused names: a parent directory, a subfolder, a leading dot, an extension other than
        // .vcd, and an absolute path.
        for (std::string wrong : {"../a.vcd", "sub/a.vcd", ".hidden.vcd", "a.txt", "/tmp/a.vcd"}) {
            auto reply = q8board::testing::exchange(board, request(wrong));
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->at(0), reply_malformed) << wrong;
        }
        auto reply = q8board::testing::exchange(board, request("w.vcd"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->at(0), reply_ok) << text_of(*reply);
        EXPECT_EQ(q8board::testing::exchange(board, {'X', 'W'})->at(0), reply_ok);
        EXPECT_TRUE(std::filesystem::exists(folder / "w.vcd"));
    }
    // Only w.vcd is left: neither the refused requests nor the first board put anything into the
    // folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    std::filesystem::remove_all(folder);
}

TEST(ChipIoMap, AChipWithoutPortsTwoAndThreeRefusesThem) {
    std::string error;
    // The description lists only P0, P1 and GLOBAL_IE; there are no ports 2 and 3 and no TIMER_LO.
    auto map = io_map_from_chip_description("[target.io_database]\n"
                                            "port(0x0000)=P0_DATA,0x00,port data,Port 0 data\n"
                                            "port(0x0001)=P1_DATA,0x01,port data,Port 1 data\n"
                                            "port(0x0020)=GLOBAL_IE,0x20,interrupt enable,Global\n",
                                            error);
    ASSERT_TRUE(map) << error;
    Target target;
    target.chip.set_io_map(*map);
    EXPECT_TRUE(target.chip.drive_pin({1, 0}, PinDrive::low));
    EXPECT_FALSE(target.chip.drive_pin({2, 0}, PinDrive::low));
    EXPECT_FALSE(target.chip.port(2).present);
    // Without TIMER_LO in the map, 24h is plain storage again.
    target.memory.io[timer_lo] = 0x77;
    target.idle(100000);
    // Without TIMER_LO in the map, 100000 idle cycles leave 24h as it was.
    EXPECT_EQ(target.memory.io[timer_lo], 0x77);
    EXPECT_FALSE(io_map_from_chip_description("port(0x0000)=P0_DATA\n", error));
    EXPECT_EQ(error, "line 1: a port row needs NAME,ADDRESS (address 0-FFh)");
    // A section header with no port rows is refused as well.
    EXPECT_FALSE(io_map_from_chip_description("[target]\n", error));
}

TEST(ChipStimulus, FileFormatAndItsErrors) {
    std::string error;
    // At 12 MHz: "100" is 100 cycles, "+10us" is 120 cycles after the line before (220), and "2ms"
    // is 24000 cycles. Pin names in lower case, "z", "low" and # comments are all accepted.
    auto changes = parse_stimulus("# a comment\n100 P0.1 1\n+10us p3.7 z  # released\n2ms P1.0 low\n",
                                  12'000'000, error);
    ASSERT_TRUE(changes) << error;
    EXPECT_EQ(*changes, (std::vector<StimulusChange>{{100, {0, 1}, PinDrive::high},
                                                     {220, {3, 7}, PinDrive::released},
                                                     {24000, {1, 0}, PinDrive::low}}));
    const std::pair<const char*, const char*> wrong[] = {
        {"10 P0.1\n", "line 1: expected TIME PIN LEVEL, e.g. \"250us P0.3 1\""},
        {"10 P0.1 1\n5 P0.1 0\n", "line 2: the time goes backwards (the line before is at cycle 10)"},
        {"10s P0.1 1\n", "line 1: \"10s\" is not a time (cycles, or a number with c, us or ms)"},
        {"10 P4.1 1\n", "line 1: \"P4.1\" is not a pin (P0.0 to P3.7)"},
        {"10 P0.8 1\n", "line 1: \"P0.8\" is not a pin (P0.0 to P3.7)"},
        {"10 P0.1 2\n", "line 1: \"2\" is not a level (0, 1 or z)"},
    };
    for (auto [text, message] : wrong) {
        // Each text is refused, and the error names the offending line and token exactly.
        EXPECT_FALSE(parse_stimulus(text, 12'000'000, error)) << text;
        EXPECT_EQ(error, message);
    }
}

// Signal name -> (time in ns, value) changes, read back from a value change dump.
std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> read_vcd(const std::string& path) {
    std::ifstream in(path);
    // Maps each identifier code from a $var line to its signal name.
    std::map<std::string, std::string> names;
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> changes;
    std::string line;
    std::uint64_t now = 0;
    bool definitions = true;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (definitions) {
            if (first == "$var") {
                std::string type, width, code, name;
                words >> type >> width >> code >> name;
                names[code] = name;
            } else if (first == "$enddefinitions") {
                definitions = false;
            }
        } else if (first.starts_with('#')) {
            // A "#" line sets the time that the value changes after it are stamped with.
            now = std::stoull(first.substr(1));
        } else if (first.starts_with('b')) {
            std::string code;
            words >> code;
            changes[names.at(code)].push_back({now, first.substr(1)});
        } else if (!first.empty()) {
            // A scalar change is its value character directly followed by the code; names.at()
            // throws on a code that no $var declared.
            changes[names.at(first.substr(1))].push_back({now, first.substr(0, 1)});
        }
    }
    return changes;
}

TEST(ChipStimulus, PinChangesInterruptAndShowInTheWaveform) {
    const std::string path = (std::filesystem::temp_directory_path() / "q8_chip_test_pins.vcd").string();
    std::filesystem::remove(path);
    Target target;
    // Enable bit 10h is the port interrupt, counted by the handler at 40h in RAM 12h.
    load(target, interrupt_program(0x10));
    target.run();
    target.execute(1000); // set up: port interrupt on pin P0.0, pins released high
    // Releasing P0.0 (latch 0 -> 1) was itself a change of an enabled pin.
    ASSERT_EQ(target.memory.data[0x12], 1);
    std::string error;
    const std::uint64_t start = target.chip.time();
    // Besides the pins and the timer, the waveform records GLOBAL_IE and the register at 10h,
    // which shows up as USB_ADDR.
    ASSERT_TRUE(target.chip.start_recording(path, {global_ie, 0x10}, target.clock_hz(), error)) << error;
    auto changes =
        parse_stimulus("100us P0.0 0\n+100us P0.0 1\n+100us P0.1 0\n+100us P0.0 0\n", 12'000'000, error);
    ASSERT_TRUE(changes && target.chip.start_stimulus(*changes, false, error)) << error;
    target.execute(12'000); // 1 ms
    // P0.0 changes three times (to 0, to 1, then to 0), and each change interrupts.
    EXPECT_EQ(target.memory.data[0x12], 1 + 3) << "P0.1 has no enable";
    EXPECT_EQ(target.chip.stimulus_left(), 0u);
    target.memory.io[0x10] = 0x5A; // a host write into a recorded register the model does not cover
    target.execute(12);
    // The recording is written to a .part file, and the real name appears only once
    // stop_recording() completes it.
    ASSERT_FALSE(std::filesystem::exists(path)) << "named only when complete";
    ASSERT_TRUE(target.chip.stop_recording(error)) << error;

    auto vcd = read_vcd(path);
    // For example, a start at 1200 cycles is 100000 ns.
    const std::uint64_t t0 = start * 1000 / 12; // ns at 12 MHz
    using Changes = std::vector<std::pair<std::uint64_t, std::string>>;
    EXPECT_EQ(vcd["P0_0"],
              (Changes{{t0, "1"}, {t0 + 100'000, "0"}, {t0 + 200'000, "1"}, {t0 + 400'000, "0"}}));
    EXPECT_EQ(vcd["P0_1"], (Changes{{t0, "1"}, {t0 + 300'000, "0"}}));
    EXPECT_EQ(vcd["GLOBAL_IE"], (Changes{{t0, "00010000"}}));
    ASSERT_EQ(vcd["USB_ADDR"].size(), 2u);
    EXPECT_EQ(vcd["USB_ADDR"][1].second, "01011010");
    // Each pin change is pending until the CPU takes it, a few cycles later.
    ASSERT_EQ(vcd["port_pending"].size(), 7u);
    EXPECT_EQ(vcd["port_pending"][1], (std::pair<std::uint64_t, std::string>{t0 + 100'000, "1"}));
    EXPECT_EQ(vcd["port_pending"][2].second, "0");
    // The CPU clears the pending bit within 2000 ns (24 cycles) of the change.
    EXPECT_LT(vcd["port_pending"][2].first, t0 + 102'000);
    EXPECT_FALSE(vcd["timer"].empty());
    std::filesystem::remove(path);
}

TEST(ChipWaveform, AnUnwritablePlaceIsRefusedAndLeavesNothing) {
    Target target;
    std::string error;
    EXPECT_FALSE(target.chip.start_recording("/nonexistent-folder/x.vcd", {}, target.clock_hz(), error));
    // The .part file is created first, so a folder that cannot be written fails right away.
    EXPECT_EQ(error, "cannot create /nonexistent-folder/x.vcd.part");
    EXPECT_FALSE(target.chip.recording());
}

} // namespace
} // namespace q8board::testing
