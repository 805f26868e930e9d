// q8board's chip options: parsed from the command line, then applied to a board (IO map, stimulus armed
// for the first run, waveform file from power-up) or refused with the file's problem.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "board/serve/chip_setup.h"

namespace q8board::serve {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder under the temp directory, named with the process id so tests in
// parallel processes do not meet; the folder and everything in it is removed when the Files goes
// out of scope.
struct Files {
    fs::path folder = fs::temp_directory_path() / ("q8_chip_serve_" + std::to_string(::getpid()));
    Files() { fs::create_directories(folder); }
    ~Files() { fs::remove_all(folder); }
    std::string write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    }
};

TEST(ChipServe, OptionsParseAndApplyToTheBoard) {
    Files files;
    // The chip declares ports P0 and P1 only, at IO addresses 0 and 1; the stimulus drives pin 2
    // of P1 to 0 at 10 us.
    const std::string chip =
        files.write("a.chp", "[target.io_database]\nport(0x0000)=P0_DATA,0x00,port data,P0\n"
                             "port(0x0001)=P1_DATA,0x01,port data,P1\n");
    const std::string stimulus = files.write("pins.stim", "10us P1.2 0\n");
    const std::string vcd = (files.folder / "out.vcd").string();
    std::vector<std::string_view> arguments = {
        "--pty", "--chip", chip, "--stimulus", stimulus, "--vcd", vcd, "--vcd-register", "P1_DATA"};
    auto parsed = parse_serve_options(arguments);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->vcd_registers, std::vector<std::string>{"P1_DATA"});
    std::vector<std::string_view> folder = {"--pty", "--vcd-folder", "/srv/waves"};
    EXPECT_EQ(parse_serve_options(folder).options->vcd_folder, "/srv/waves");
    std::vector<std::string_view> no_folder = {"--pty", "--vcd-folder"};
    EXPECT_EQ(parse_serve_options(no_folder).error, "--vcd-folder needs a folder");

    auto clock = std::make_shared<ManualBoardClock>();
    {
        Board board(clock);
        std::string error;
        ASSERT_TRUE(set_up_chip(board, *parsed.options, error)) << error;
        board.with_target([](Target& target) {
            EXPECT_FALSE(target.chip.port(2).present);
            // The one stimulus event still waits before the run, since its time counts from run().
            EXPECT_EQ(target.chip.stimulus_left(), 1u);
            target.memory.io[1] = 0xFF;      // P1 released high by the host
            target.memory.program[0] = 0x80; // JMP 0000h
            target.run();
        });
        clock->advance(std::chrono::milliseconds(1));
        board.with_target([](Target& target) {
            // FFh with bit 2 forced low is FBh, the level the stimulus set 10 us into the run.
            EXPECT_EQ(target.chip.port(1).levels, 0xFB) << "the stimulus counts from the run";
            EXPECT_TRUE(target.chip.recording());
        });
        EXPECT_FALSE(fs::exists(vcd));
    }
    std::ifstream in(vcd);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The pin is recorded as a one-bit wire with identifier +, and the named register as an 8-bit
    // vector.
    EXPECT_NE(text.find("$var wire 1 + P1_2 $end"), std::string::npos) << text;
    EXPECT_NE(text.find("#10000\n0+\n"), std::string::npos) << "P1.2 low 10 us after the run";
    EXPECT_NE(text.find("$var wire 8 "), std::string::npos);
    EXPECT_NE(text.find(" P1_DATA [7:0] $end"), std::string::npos);
}

TEST(ChipServe, WrongFilesAreRefusedWithTheirProblem) {
    Files files;
    const std::string bad_stimulus = files.write("bad.stim", "10us P0.1 1\nlater P0.1 0\n");
    const std::string no_port = files.write("p3.stim", "10us P3.1 1\n");
    const std::string chip =
        files.write("a.chp", "[target.io_database]\nport(0x0000)=P0_DATA,0x00,port data,P0\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"--stimulus", bad_stimulus},
         bad_stimulus + ": line 2: \"later\" is not a time (cycles, or a number with "
                        "c, us or ms)"},
        {{"--chip", chip, "--stimulus", no_port}, no_port + ": the chip has no port 3"},
        {{"--stimulus", (files.folder / "none.stim").string()},
         "cannot read " + (files.folder / "none.stim").string()},
        {{"--vcd", (files.folder / "no/such/x.vcd").string()},
         "cannot create " + (files.folder / "no/such/x.vcd.part").string()},
        {{"--vcd", (files.folder / "x.vcd").string(), "--vcd-register", "NOSUCH"},
         "--vcd-register NOSUCH: no such IO register on the chip"},
    };
    // Every case parses, then set_up_chip fails with exactly the stated message, so file problems
    // surface only when applied to a board.
    for (const Case& c : cases) {
        std::vector<std::string_view> arguments = {"--pty"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto parsed = parse_serve_options(arguments);
        ASSERT_TRUE(parsed.options) << parsed.error;
        Board board(std::make_shared<ManualBoardClock>());
        std::string error;
        EXPECT_FALSE(set_up_chip(board, *parsed.options, error));
        EXPECT_EQ(error, c.error);
    }
    std::vector<std::string_view> lonely = {"--pty", "--vcd-register", "P0_DATA"};
    // A register to record without a waveform file is caught at parse time instead.
    EXPECT_EQ(parse_serve_options(lonely).error, "--vcd-register needs --vcd FILE");
}

} // namespace
} // namespace q8board::serve
