// Output files: ROM and HEX bytes read back with the image readers, padding, truncation, checksum,
// closing report and usage maps.
#include <gtest/gtest.h>

#include <fstream>

#include "assembler_test_support.h"

namespace marlox::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(OutputTest, EmptySource) {
    RunResult run = assembleText("");
    EXPECT_EQ(run.rom, "");
    EXPECT_EQ(run.hex, ":00000001FF\n");
    EXPECT_EQ(run.out, "MARLOX Version 2.04\nFor A and B series USB Microcontrollers\n\nComplete!\n");
    EXPECT_EQ(run.status, 0);
}

TEST(OutputTest, ThirtyThreeBytesWithFillByte) {
    std::string source;
    for (int i = 0; i < 33; ++i)
        source += "        db " + std::to_string(i) + "\n";
    RunResult run = assembleText(source, {"-c", "my.cfg"}, {{"my.cfg", "fillrom 0FFh\n"}});
    std::vector<std::string> lines = splitLines(run.rom);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "00 01 02 03 04 05 06 07");
    EXPECT_EQ(lines[4], "20 ");
    EXPECT_EQ(run.rom.substr(run.rom.size() - 4), "20 \n");
    std::vector<HexRecord> records = readHexFile(run.hex);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(splitLines(run.hex)[1], ":20002000"
                                      "20" +
                                          std::string(62, 'F') + "BF");
    for (const HexRecord& record : records)
        EXPECT_TRUE(record.checksumValid);
    EXPECT_EQ(records[2].type, 1);
    // Both files give the same memory.
    std::map<int, int> fromRom = readRomFile(run.rom);
    for (const HexRecord& record : records)
        for (std::size_t i = 0; i < record.data.size() && record.type == 0; ++i) {
            int address = record.address + static_cast<int>(i);
            if (address < 33)
                EXPECT_EQ(fromRom[address], record.data[i]);
            else
                EXPECT_EQ(record.data[i], 0xFF);
        }
}

TEST(OutputTest, CodePastTheRomSize) {
    RunResult run = assembleText("        org 7FEh\n        nop\n        db 1, 2\n", {"-c", "f.cfg"},
                                 {{"f.cfg", "fillrom 5\n"}});
    EXPECT_TRUE(contains(run.err, "error : Code image size exceeds device capacity.  Image truncated!"));
    EXPECT_EQ(readRomFile(run.rom).size(), 2048u);
    EXPECT_EQ(readHexFile(run.hex).size(), 2048u / 32 + 1);
    // The checksum counts 7FEh fill bytes (5), the NOP, the 1 and the fill byte at 800h, not the 2.
    char expected[32];
    std::snprintf(expected, sizeof expected, "CheckSum = %04X\n", (0x7FE * 5 + 0x20 + 1 + 5) & 0xFFFF);
    EXPECT_TRUE(contains(run.listing, expected)) << run.listing.substr(run.listing.find("CheckSum"), 20);
    EXPECT_TRUE(contains(run.listing, "0600-07FF|        |        |        |       p|"));
}

TEST(OutputTest, ClosingReportAndMaps) {
    RunResult run =
        assembleText("        cpu 91301\n        dseg\n        org 0F0h\nv:      blkb 2\n        cseg\n"
                     "        org 20h\n        ds \"0123456789ABCDEF\"\n        nop\n");
    std::string listing = run.listing;
    std::size_t at = listing.find("\nCheckSum");
    ASSERT_NE(at, std::string::npos);
    std::string report = listing.substr(at);
    EXPECT_TRUE(contains(report, "Warnings = 0\nErrors   = 0\n\nProduct: 91301, CPU Family=B, RAM=96 bytes, "
                                 "ROM=3040 bytes\n"));
    EXPECT_TRUE(contains(report, "\n *************** RAM USAGE MAP ***************\n\n"
                                 "     |01234567|89ABCDEF|01234567|89ABCDEF|\n"
                                 " 0-1F|        |        |        |        |\n"
                                 "20-3F|        |        |        |        |\n"
                                 "40-5F|        |        |XXXXXXXX|XXXXXXXX|\n"));
    EXPECT_TRUE(contains(report, "E0-FF|XXXXXXXX|XXXXXXXX|++      |        |\n"
                                 "     -------------------------------------\n"
                                 "     RAM Used = 2(+)  RAM Available = 94   \n"));
    EXPECT_TRUE(contains(report, "0000-01FF|  Fp    |        |        |        |\n"));
    EXPECT_TRUE(contains(report, "0A00-0BFF|        |        |        |      XX|\n"));
    EXPECT_TRUE(contains(report, "         ROM Used =   17  ROM Available = 3023\n         F = Full Block\n"
                                 "         p = Partially Full Block\n         X = Unpopulated Block\n"));
    EXPECT_TRUE(contains(report, "\n   F0H+ v                                         0\n"));
}

} // namespace
} // namespace marlox::test

namespace marlox::test {
namespace {

std::string readFixture(const std::string& name) {
    std::ifstream file(std::string(Q8_SOURCE_DIR) + "/tests/assembler/fixtures/" + name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The whole listing, ROM and HEX files of a small program, byte for byte.
TEST(OutputTest, GoldenFiles) {
    RunResult run = assembleText(readFixture("golden.asm"), {"-c", "none.cfg"});
    EXPECT_EQ(run.listing, readFixture("golden.lst"));
    EXPECT_EQ(run.rom, readFixture("golden.rom"));
    EXPECT_EQ(run.hex, readFixture("golden.hex"));
    EXPECT_EQ(run.status, 1);
}

} // namespace
} // namespace marlox::test
