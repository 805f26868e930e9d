// The example programs run on a test-side model of the Q8 CPU and leave in RAM, registers and IO what
// their headers promise.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "assembler_test_support.h"
#include "q8_model.h"

namespace marlox::test {
namespace {

// The model state after the run, whether run() reported a halt, and the address of the label
// "done" read from the listing, or -1 when the listing has no such line.
struct Ran {
    Q8Model cpu;
    bool halted;
    int doneAddress;
};

Ran runExample(const std::string& name, std::vector<std::string> arguments = {}) {
    // The source is read from the source tree in binary mode, so its line endings reach the
    // assembler unchanged.
    std::ifstream file(std::string(Q8_SOURCE_DIR) + "/examples/" + name + ".asm", std::ios::binary);
    std::ostringstream source;
    source << file.rdbuf();
    RunResult run = assembleText(source.str(), std::move(arguments));
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    // The model is loaded from the ROM text the assembler wrote, not from the listing.
    Q8Model cpu(readRomFile(run.rom));
    bool halted = cpu.run();
    std::smatch match;
    int done = -1;
    // The regex matches a listing line such as "  001AH  done ", where the hex digits before 'H'
    // are read in base 16, giving 0x1A.
    if (std::regex_search(run.listing, match, std::regex("\n *([0-9A-F]+)H  done ")))
        done = std::stoi(match[1].str(), nullptr, 16);
    return {cpu, halted, done};
}

TEST(ExamplesRunTest, Counter) {
    Ran ran = runExample("counter");
    ASSERT_TRUE(ran.halted);
    // Halting at "done" shows the program reached its intended end and did not stop somewhere
    // else.
    EXPECT_EQ(ran.cpu.haltedAt, ran.doneAddress);
    EXPECT_EQ(ran.cpu.ram[0], 10);
    EXPECT_EQ(ran.cpu.ram[1], 10);
    EXPECT_EQ(ran.cpu.a, 10);
    EXPECT_EQ(ran.cpu.psp, 0xE0);
    EXPECT_EQ(ran.cpu.dsp, 0xD0);
}

TEST(ExamplesRunTest, TableLookup) {
    Ran ran = runExample("table");
    ASSERT_TRUE(ran.halted);
    EXPECT_EQ(ran.cpu.haltedAt, ran.doneAddress);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ran.cpu.ram[static_cast<std::size_t>(0x10 + i)], i * i);
    EXPECT_EQ(ran.cpu.x, 8);
    EXPECT_EQ(ran.cpu.a, 49);
}

TEST(ExamplesRunTest, IoToggle) {
    Ran ran = runExample("io_toggle");
    ASSERT_TRUE(ran.halted);
    EXPECT_EQ(ran.cpu.haltedAt, ran.doneAddress);
    EXPECT_EQ(ran.cpu.io[0x10], 0xAA);
    EXPECT_EQ(ran.cpu.ram[0], 8);
    EXPECT_EQ(ran.cpu.ram[1], 0x55);
    EXPECT_EQ(ran.cpu.ram[2], 0xAA);
}

TEST(ExamplesRunTest, MacroLibrary) {
    Ran ran = runExample("macros");
    ASSERT_TRUE(ran.halted);
    EXPECT_EQ(ran.cpu.haltedAt, ran.doneAddress);
    EXPECT_EQ(ran.cpu.ram[0], 0x43);
    EXPECT_EQ(ran.cpu.ram[1], 0x21);
    EXPECT_EQ(ran.cpu.ram[2], 8);
    EXPECT_EQ(ran.cpu.ram[3], 0);
}

TEST(ExamplesRunTest, ConditionalForBothFamilies) {
    // The source is assembled once with the default product and once with -p86801, so each
    // family's branch runs, and both must leave the same values.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"-p86801"}}) {
        Ran ran = runExample("conditional", arguments);
        ASSERT_TRUE(ran.halted);
        EXPECT_EQ(ran.cpu.haltedAt, ran.doneAddress);
        EXPECT_EQ(ran.cpu.ram[0], 0x5A);
        EXPECT_EQ(ran.cpu.ram[1], 0x5A);
        EXPECT_EQ(ran.cpu.x, 0x5A);
        EXPECT_EQ(ran.cpu.a, 0x5A);
    }
}

} // namespace
} // namespace marlox::test
