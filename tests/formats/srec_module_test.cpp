// Strict S-record module files built in the test, and the module kinds of "flash fwrite".
#include "engine/command_base.h"
#include "formats/module_file.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cldb;

namespace {

// An S0 header whose data is the comma-separated items VER=02.05 and NAME=BOOT.
const std::string header_record = s_record_line(
    '0', 0, {'V', 'E', 'R', '=', '0', '2', '.', '0', '5', ',', 'N', 'A', 'M', 'E', '=', 'B', 'O', 'O', 'T'});
const std::string end_record = "S9030000FC";

// Every record, the last included, is followed by the given line end.
std::string lines(const std::vector<std::string>& records, const char* line_end = "\n") {
    std::string text;
    for (const std::string& record : records)
        text += record + line_end;
    return text;
}

// The load result is dropped; callers read is_valid() and error().
SRecModule load(const std::string& text) {
    std::istringstream stream(text);
    SRecModule module;
    module.load(stream);
    return module;
}

// Replaces one character, to damage a checksum or a digit.
std::string with_byte(std::string line, std::size_t at, char c) {
    line[at] = c;
    return line;
}

} // namespace

// The header gives version 2.5 and its items. Data at 0x10 to 0x1F gives start 0x10 and end 0x20,
// one past the last byte. read() fills addresses outside the data with 0xFF, so 0x18 reads 0x88.
TEST(SRecModule, HeaderItemsVersionAndFill) {
    const SRecModule module =
        load(lines({header_record, s_record_line('1', 0x0010, counting_bytes(16, 0x80)), end_record}));
    ASSERT_TRUE(module.is_valid()) << module.error();
    EXPECT_EQ(module.major_version(), 2);
    EXPECT_EQ(module.minor_version(), 5);
    const std::map<std::string, std::string> items = {{"NAME", "BOOT"}, {"VER", "02.05"}};
    EXPECT_EQ(module.header_items(), items);
    EXPECT_EQ(module.start_address(), 0x10u);
    EXPECT_EQ(module.end_address(), 0x20u);

    std::vector<std::uint8_t> out(0x40);
    module.read(0, out.size(), out.data());
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], i >= 0x10 && i < 0x20 ? 0x80 + (i - 0x10) : 0xFF) << i;
    // Four bytes from 0x18 are 0x88 to 0x8B.
    module.read(0x18, 4, out.data());
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4), counting_bytes(4, 0x88));
}

TEST(SRecModule, ValidFiles) {
    const std::string s1 = s_record_line('1', 0x0000, counting_bytes(16));
    const std::string s1_next = s_record_line('1', 0x0010, counting_bytes(16, 16));
    const std::string s2 = s_record_line('2', 0x014200, counting_bytes(32));
    const std::string s3 = s_record_line('3', 0x00020000, {1, 2});
    struct valid_case {
        std::string name;
        std::string text;
        std::uint32_t start;
        std::uint32_t end;
    };
    // Records may come out of address order, and an identical record may repeat. An S3 record at
    // 0x20000 with two bytes ends at 0x20002. S7, S8 and the S5 count record end or count the
    // file, and the last line may lack a line end.
    const valid_case cases[] = {
        {"carriage returns", lines({header_record, s1, end_record}, "\r\n"), 0, 16},
        {"trailing blanks", lines({s1 + " \t", end_record}), 0, 16},
        {"lower-case digits", lines({"S1130000000102030405060708090a0b0c0d0e0f74", end_record}), 0, 16},
        {"adjacent blocks", lines({s1_next, s1, end_record}), 0, 32},
        {"the same record twice", lines({s1, s1, end_record}), 0, 16},
        {"three address widths", lines({s1, s2, s3, "S70500000000FA"}), 0, 0x020002},
        {"count and end records", lines({s1, "S5030001FB", "S804004600B5"}), 0, 16},
        // An empty data record holds no address, so it widens nothing.
        {"empty data record", lines({s1, s_record_line('1', 0x9000, {}), end_record}), 0, 16},
        {"last line without line end", lines({s1}) + end_record, 0, 16},
    };
    // Each valid case must load, with the given start and end address.
    for (const valid_case& c : cases) {
        const SRecModule module = load(c.text);
        EXPECT_TRUE(module.is_valid()) << c.name << ": " << module.error();
        EXPECT_EQ(module.start_address(), c.start) << c.name;
        EXPECT_EQ(module.end_address(), c.end) << c.name;
    }
}

TEST(SRecModule, InvalidFiles) {
    const std::string s1 = s_record_line('1', 0x0000, counting_bytes(16));
    // 0x8 to 0x17 runs into the first record's 0x0 to 0xF.
    const std::string overlapping = s_record_line('1', 0x0008, counting_bytes(16));
    // 0x8 to 0xF lies wholly inside the first record and ends where it does.
    const std::string same_end = s_record_line('1', 0x0008, counting_bytes(8));
    // The same range as the first record with different bytes, unlike the identical repeat
    // accepted above.
    const std::string same_range = s_record_line('1', 0x0000, counting_bytes(16, 1));
    // Lines are counted from 1. The S1 record announces 19 bytes: 16 data, 2 address and 1
    // checksum. An S3 record of 16 bytes at 0xFFFFFFF0 runs past the top address in the message.
    const std::pair<std::string, std::string> cases[] = {
        {lines({s1, "X1130000000102030405060708090A0B0C0D0E0F74", end_record}), "line 2: not an S-record"},
        {lines({s1, "", end_record}), "line 2: an empty line"},
        {lines({s1, "S4030000FC", end_record}), "line 2: not an S-record"},
        // A damaged record would leave 0xFF bytes in the flash where the file had code.
        {lines({with_byte(s1, s1.size() - 1, '0'), end_record}), "line 1: the checksum does not match"},
        {lines({with_byte(header_record, 10, '1'), s1, end_record}), "line 1: the checksum"},
        {lines({s1.substr(0, 20), end_record}), "line 1: the record does not hold the 19 bytes"},
        {lines({with_byte(s1, 12, 'G'), end_record}), "line 1: the record does not hold"},
        {lines({s1 + "00", end_record}), "line 1: characters after the checksum"},
        {lines({"S1020000", end_record}), "line 1: the checksum"},
        {lines({"S1", end_record}), "line 1: not an S0, S1, S2 or S3 record"},
        {lines({s1, overlapping, end_record}), "overlaps"},
        {lines({s1, same_end, end_record}), "line 2: the data at 0x8 overlaps the data at 0x0"},
        {lines({s1, same_range, end_record}), "line 2: the data at 0x0 overlaps"},
        {lines({s1}), "no end record"},
        {lines({header_record, end_record}), "no data records"},
        {"", "no data records"},
        {lines({std::string(2000, 'S'), end_record}), "line 1: longer than 1024"},
        {lines({s_record_line('3', 0xFFFFFFF0u, counting_bytes(16)), end_record}), "past address 0xFFFFFFFE"},
    };
    // Each invalid file must fail, with an error holding the given text.
    for (const auto& [text, reason] : cases) {
        const SRecModule module = load(text);
        EXPECT_FALSE(module.is_valid()) << reason;
        EXPECT_NE(module.error().find(reason), std::string::npos) << module.error();
    }
}

// Items with an empty key or value, or with no '=', are dropped, and the later VER replaces the
// earlier one. Its minor part "0A" reads as hex, giving 10.
TEST(SRecModule, LaterHeaderItemsReplaceEarlierOnes) {
    const std::string text = "VER=01.00,=x,KEY=,NOEQUALS,VER=03.0A";
    const SRecModule module =
        load(lines({s_record_line('0', 0, std::vector<std::uint8_t>(text.begin(), text.end())),
                    s_record_line('1', 0, {1}), end_record}));
    ASSERT_TRUE(module.is_valid()) << module.error();
    EXPECT_EQ(module.header_items(), (std::map<std::string, std::string>{{"VER", "03.0A"}}));
    EXPECT_EQ(module.major_version(), 3);
    EXPECT_EQ(module.minor_version(), 10);
}

// Each kind's word maps to the kind and back. An Intel hex file, an empty file and a lower-case
// 's' file must each throw with the kind's own message, while a good S-record file loads. netlist
// has no such message, and words match exactly, case included.
TEST(ModuleKinds, WordsAndFileTypeMessages) {
    struct kind_case {
        const char* word;
        module_kind kind;
        const char* message;
    };
    const kind_case kinds[] = {
        {"boot", module_kind::boot, "unknown boot code file type"},
        {"firmware", module_kind::firmware, "unknown firmware code file type"},
        {"usbcode", module_kind::usbcode, "unknown Q8 code file type"},
        {"all", module_kind::all, "unknown flash upgrade code file type"},
    };
    for (const kind_case& c : kinds) {
        ASSERT_EQ(find_module_kind(c.word), c.kind);
        EXPECT_STREQ(module_kind_word(c.kind), c.word);
        for (const char* text : {":00000001FF\n", "", "s9030000FC\n"}) {
            std::istringstream stream(text);
            // If nothing is thrown, ADD_FAILURE records that the kind accepted the file.
            try {
                load_srecord_module(stream, c.kind);
                ADD_FAILURE() << c.word << " accepted " << text;
            } catch (const CldbException& error) {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
        std::istringstream good(lines({s_record_line('1', 0x4200, {1, 2, 3}), end_record}));
        const std::unique_ptr<SRecModule> module = load_srecord_module(good, c.kind);
        ASSERT_TRUE(module);
        EXPECT_TRUE(module->is_valid()) << module->error();
        // The size counts the three data bytes only, 0x4200 to 0x4202.
        EXPECT_EQ(module->size(), 3u);
    }
    EXPECT_EQ(find_module_kind("netlist"), module_kind::netlist);
    EXPECT_EQ(unknown_file_type_message(module_kind::netlist), nullptr);
    for (const char* word : {"Boot", "BOOT", "", "net", "boots"})
        EXPECT_FALSE(find_module_kind(word).has_value()) << word;
}
