// Board flash: module CRC, factory Module Control Table, module headers as reported, and installing a
// personality file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "board/flash_store.h"

namespace q8board {
namespace {

TEST(ModuleCrc, MatchesTheCheckValueAndIsZeroForNothing) {
    std::string text = "123456789";
    // The check value of "123456789" is the expected CRC, and an empty input gives 0.
    EXPECT_EQ(module_crc(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
              0x857610E9u);
    EXPECT_EQ(module_crc({}), 0u);
}

TEST(ModuleHeader, MadeHeadersAreValidAndChecksTheRules) {
    std::vector<std::uint8_t> body = {1, 2, 3, 0xFF};
    // Major 1 and minor 10 appear as two hex digits each, "01.0A". The body length of 4 appears as
    // eight digits at 29..36. The four hex digits at 37..40 match the body's byte sum, 1 + 2 + 3 +
    // 0xFF = 0x105.
    ModuleHeader header = make_module_header("MICRO", "Q8EMU", "PB0001", 1, 10, body, "text");
    EXPECT_TRUE(module_header_valid(header));
    EXPECT_EQ(std::string(header.begin() + 24, header.begin() + 29), "01.0A");
    EXPECT_EQ(std::string(header.begin() + 29, header.begin() + 37), "00000004");
    EXPECT_EQ(std::string(header.begin() + 37, header.begin() + 41), "0105");
    EXPECT_EQ(module_header_body_length(header), 4u);

    // Changing only byte 63 is enough to make the header invalid.
    ModuleHeader off_by_one = header;
    off_by_one[63] += 1;
    EXPECT_FALSE(module_header_valid(off_by_one));
    // Byte 63 is lowered by the same 'A' - '0' = 17 that byte 35 was raised by. The rejection
    // therefore comes from the length field reading "000000A4".
    ModuleHeader hex_length = header;
    hex_length[35] = 'A';
    hex_length[63] -= 'A' - '0';
    EXPECT_FALSE(module_header_valid(hex_length));
}

TEST(FlashStore, FactoryTableDescribesEveryModuleWithItsCrc) {
    FlashStore flash;
    auto table = flash.module_table();
    // There are 8 rows, and row 0 spans the table itself: 8 * 24 bytes from module_table_address.
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table[0].start, module_table_address);
    EXPECT_EQ(table[0].end, module_table_address + 8 * 24 - 1);
    for (const ModuleSlot& slot : module_slots()) {
        const ModuleTableEntry& row = table[slot.table_index];
        EXPECT_EQ(row.id, slot.id) << slot.kind;
        EXPECT_EQ(row.start, slot.start);
        // Slot ends are exclusive while row ends are inclusive. Each row's CRC covers [slot.start,
        // slot.end).
        EXPECT_EQ(row.end, slot.end - 1);
        EXPECT_EQ(row.entry, slot.entry);
        EXPECT_EQ(row.crc, module_crc(flash.bytes().subspan(slot.start, slot.end - slot.start)));
    }
    // Row 0's CRC covers the raw bytes of rows 1 to 7 as they lie in flash.
    std::vector<std::uint8_t> rows(flash.bytes().begin() + module_table_address + 24,
                                   flash.bytes().begin() + module_table_address + 8 * 24);
    EXPECT_EQ(table[0].crc, module_crc(rows));
}

TEST(FlashStore, ReportsTheNetlistHeadersOfTheFactoryPersonality) {
    FlashStore flash;
    auto netlist = factory_netlist();
    std::size_t offset = 0;
    // The factory netlist is the N, M and F modules back to back, each a header followed by the
    // body length that header gives. The running offset must land exactly on the end of the file.
    for (char letter : {'N', 'M', 'F'}) {
        auto header = flash.header(letter);
        ASSERT_TRUE(header.has_value()) << letter;
        EXPECT_TRUE(std::equal(header->begin(), header->end(), netlist.begin() + offset)) << letter;
        offset += module_header_size + module_header_body_length(*header);
    }
    EXPECT_EQ(offset, netlist.size());
    // 'I' and 'U' also have valid headers, while an unknown letter such as 'X' has none.
    for (char letter : {'I', 'U'}) {
        auto header = flash.header(letter);
        ASSERT_TRUE(header.has_value()) << letter;
        EXPECT_TRUE(module_header_valid(*header)) << letter;
    }
    EXPECT_FALSE(flash.header('X').has_value());
}

TEST(FlashStore, InstallsAPersonalityAndRefusesABrokenOneWithoutChangingFlash) {
    FlashStore flash;
    std::vector<std::uint8_t> personality;
    for (auto [name, length] :
         {std::pair{" NANO", 0x100}, std::pair{"MICRO", 0x200}, std::pair{" FPGA", 0x300}}) {
        // Each body is filled with length >> 8, so the three bodies hold 1, 2 and 3.
        std::vector<std::uint8_t> body(length, static_cast<std::uint8_t>(length >> 8));
        auto header = make_module_header(name, "CHIP", "PB0002", 2, 5, body, "");
        personality.insert(personality.end(), header.begin(), header.end());
        personality.insert(personality.end(), body.begin(), body.end());
    }
    auto broken = personality;
    broken.back() ^= 1; // FPGA body no longer matches its checksum
    auto before = std::vector<std::uint8_t>(flash.bytes().begin(), flash.bytes().end());
    // A failed install returns a non-empty message and must leave every flash byte as it was. A
    // personality cut to 100 bytes is refused the same way.
    EXPECT_NE(flash.install_netlist(broken), "");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), flash.bytes().begin()));
    EXPECT_NE(flash.install_netlist(std::span(personality).first(100)), "");

    // Success returns an empty string. The NANO header is then the first 64 bytes of the file.
    EXPECT_EQ(flash.install_netlist(personality), "");
    auto nano = flash.header('N');
    ASSERT_TRUE(nano.has_value());
    EXPECT_TRUE(std::equal(nano->begin(), nano->end(), personality.begin()));
    auto table = flash.module_table();
    // Installing updates row 6 with the file's version 2.5 and a CRC over 0x400 bytes at 0x13C00.
    EXPECT_EQ(table[6].major, 2);
    EXPECT_EQ(table[6].minor, 5);
    EXPECT_EQ(table[6].crc, module_crc(flash.bytes().subspan(0x13C00, 0x400)));
}

TEST(NetlistWriter, WritesTheFactoryPersonalityFileOrFailsCleanly) {
    // The process id makes the folder unique to this run.
    auto folder = std::filesystem::temp_directory_path() / ("q8board-netlist-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto file = folder / "q8sim.per";
    std::string program = std::string(Q8_BINARY_DIR) + "/bin/q8board_netlist";
    // The tool takes the output path as its only argument. Success means exit status 0, a file
    // equal to the factory netlist, and no leftover ".partial" file.
    ASSERT_EQ(std::system((program + " '" + file.string() + "'").c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, factory_netlist());
    EXPECT_FALSE(std::filesystem::exists(folder / "q8sim.per.partial"));

    auto missing = folder / "no-such-folder" / "x.per";
    // A path inside a missing folder must give a non-zero exit and leave no file. Its error output
    // is discarded.
    EXPECT_NE(std::system((program + " '" + missing.string() + "' 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(missing));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace q8board
