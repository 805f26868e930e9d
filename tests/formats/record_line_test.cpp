// The three line readers of the program image files, case by case.
#include "formats/asc_record.h"
#include "formats/hex_digits.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

using namespace cldb;

namespace {

// What a line is expected to give: valid or not (then `error` is a part of the message), the address,
// the data bytes and the kind.
struct line_case {
    std::string line;
    bool valid;
    std::uint32_t address;
    std::vector<std::uint8_t> data;
    record_kind kind;
    // Empty by default; valid cases leave it out.
    std::string error = {};
};

// For a refused line, the message must contain the expected part and no data may be reported. For
// an accepted line, kind, address, bytes and count are compared, and data_characters must give two
// hex digits per byte.
void expect_record(const asc_record& record, const line_case& expected) {
    SCOPED_TRACE("line \"" + expected.line + "\"");
    EXPECT_EQ(record.valid(), expected.valid) << record.error();
    if (!expected.valid) {
        EXPECT_NE(record.error().find(expected.error), std::string::npos) << record.error();
        // A refused line carries nothing that could be sent.
        EXPECT_FALSE(record.has_data());
        EXPECT_EQ(record.data_byte_count(), 0);
        EXPECT_TRUE(record.data().empty());
        return;
    }
    EXPECT_EQ(record.kind(), expected.kind);
    EXPECT_EQ(record.address(), expected.address);
    EXPECT_EQ(record.data(), expected.data);
    EXPECT_EQ(record.data_byte_count(), int(expected.data.size()));
    EXPECT_EQ(record.data_characters().size(), 2 * expected.data.size());
}

const std::vector<std::uint8_t> none;
// The bytes 1 to 10, as in the Intel hex lines below.
const std::vector<std::uint8_t> one_to_ten = counting_bytes(10, 1);

} // namespace

// hex_digit_value keeps counting past F, up to 35 for Z or z, and gives 0 for anything else, so
// only is_hex_digit tells real digits apart.
TEST(HexDigitRule, LettersPastFAndOtherCharacters) {
    const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                                           {'G', 16}, {'Z', 35}, {'z', 35}, {'#', 0},  {' ', 0}};
    for (const auto& [c, value] : digits)
        EXPECT_EQ(hex_digit_value(c), value) << c;
    // F is 15 and e is 14: 15 * 16 + 14 = 0xFE.
    EXPECT_EQ(hex_byte('F', 'e'), 0xFE);
    EXPECT_EQ(hex_byte('G', '1'), 0x01); // 16 * 16 + 1, kept to 8 bits
    // Mixed case and leading zeros are accepted.
    EXPECT_EQ(hex_number("0001a2B3"), 0x1A2B3u);
    EXPECT_TRUE(is_hex_digit('c'));
    EXPECT_FALSE(is_hex_digit('g'));
}

// ROM lines are hex byte pairs with blanks or tabs between pairs, or none ("0102 03"), and a
// trailing CR is allowed. Columns in messages count from 1: in "01,02" the comma is column 3.
TEST(RomRecord, LineCases) {
    const std::vector<line_case> cases = {
        {"01 02 03", true, 0, {1, 2, 3}, record_kind::data},
        {"0102 03", true, 0, {1, 2, 3}, record_kind::data},
        {"ab cd EF", true, 0, {0xAB, 0xCD, 0xEF}, record_kind::data},
        {"01\t02 03 04 05 06 07 08\r", true, 0, counting_bytes(8, 1), record_kind::data},
        {"", true, 0, none, record_kind::empty},
        {"   ", true, 0, none, record_kind::empty},
        // Bytes past the eighth have no address of their own; half a byte cannot be sent.
        {"01 02 03 04 05 06 07 08 09 0A", false, 0, none, record_kind::other, "at most 8 bytes"},
        {"01 02 0", false, 0, none, record_kind::other, "odd number"},
        {"01,02", false, 0, none, record_kind::other, "',' in column 3"},
        {"hello world", false, 0, none, record_kind::other, "'h' in column 1"},
        {std::string("01\0"
                     "02",
                     5),
         false, 0, none, record_kind::other, "not text"},
    };
    for (const line_case& c : cases) {
        rom_record record;
        record.parse(c.line);
        expect_record(record, c);
        // A ROM line has no checksum, so none matches, valid or not.
        EXPECT_FALSE(record.checksum_matches());
    }
}

// The same record is reused. Each parse moves the address on by eight, whatever the line holds:
// blank, refused and too-long lines all count, so the sixth line sits at 40.
TEST(RomRecord, EveryLineTakesEightAddresses) {
    rom_record record;
    const std::pair<std::string, std::uint32_t> lines[] = {
        {"", 0}, {"", 8}, {"01", 16}, {"bad line", 24}, {"01 02 03 04 05 06 07 08 09 0A", 32}, {"FF", 40}};
    for (const auto& [line, address] : lines) {
        record.parse(line);
        EXPECT_EQ(record.address(), address) << line;
    }
}

TEST(IRecord, LineCases) {
    // 255 bytes, the most a one-byte count can announce.
    const std::string long_record = intel_hex_line(0, 0x1234, counting_bytes(255));
    // Type 00 is data even with no bytes, 01 ends the file, and 04 with base 0 and 03 are accepted
    // as their own kinds. Type 06 is other. Columns count the ':' as 1, so the 'X' in ":0A001X" is
    // column 7. The type 02 case has segment 0x1000, which times 16 is 0x10000, above 0xFFFF, so
    // it is refused.
    const std::vector<line_case> cases = {
        {":0A0010000102030405060708090AAF", true, 0x10, one_to_ten, record_kind::data},
        {":0a0010000102030405060708090aaf", true, 0x10, one_to_ten, record_kind::data},
        {":0A0010000102030405060708090AAF\r", true, 0x10, one_to_ten, record_kind::data},
        {":00ABCD0088", true, 0xABCD, none, record_kind::data},
        {long_record, true, 0x1234, counting_bytes(255), record_kind::data},
        {":00000001FF", true, 0, none, record_kind::end},
        {":020000040000FA", true, 0, none, record_kind::extended_address},
        {intel_hex_line(3, 0, {0, 0, 0x12, 0x34}), true, 0, none, record_kind::start_address},
        {intel_hex_line(6, 0, {1}), true, 0, none, record_kind::other},
        {"", true, 0, none, record_kind::empty},
        // Cut short, odd digit counts, garbage and binary lines are refused, not read past their end.
        {":0A0010000102030405", false, 0, none, record_kind::other, "cut short"},
        {":0A0010000102030405060708090AA", false, 0, none, record_kind::other, "cut short"},
        {":00000001", false, 0, none, record_kind::other, "cut short"},
        {":0", false, 0, none, record_kind::other, "cut short"},
        {":00000001FF00", false, 0, none, record_kind::other, "after the checksum"},
        {":0A00100001020304050607080G0AAF", false, 0, none, record_kind::other, "'G' in column 27"},
        {":0A001X000102030405060708090AAF", false, 0, none, record_kind::other, "'X' in column 7"},
        {"0A0010000102030405060708090AAF", false, 0, none, record_kind::other, "starts with ':'"},
        {"garbage", false, 0, none, record_kind::other, "starts with ':'"},
        {std::string(":00000001FF\0", 12), false, 0, none, record_kind::other, "not text"},
        // A base above 0xFFFF would put the following data at the wrong 16-bit addresses.
        {":020000040001F9", false, 0, none, record_kind::other, "extended address"},
        {intel_hex_line(2, 0, {0x10, 0x00}), false, 0, none, record_kind::other, "extended address"},
    };
    for (const line_case& c : cases) {
        i_record record;
        record.parse(c.line);
        expect_record(record, c);
    }
}

// A wrong checksum leaves parse() returning true and the data still readable. checksum_matches()
// alone reports it.
TEST(IRecord, ChecksumIsReportedButDoesNotRefuseTheLine) {
    i_record record;
    ASSERT_TRUE(record.parse(":0A0010000102030405060708090AAF"));
    EXPECT_TRUE(record.checksum_matches());
    EXPECT_EQ(record.checksum_characters(), "AF");
    EXPECT_EQ(record.type_characters(), "000A");
    EXPECT_EQ(record.address_characters(), "00000010");
    // The same line with checksum 00 in place of AF.
    ASSERT_TRUE(record.parse(":0A0010000102030405060708090A00"));
    EXPECT_FALSE(record.checksum_matches());
    EXPECT_EQ(record.data(), one_to_ten);
}

// The record is reused across parses. End records and refused lines keep the address of the last
// data record, here 0x20.
TEST(IRecord, RecordsWithoutDataKeepThePreviousAddress) {
    i_record record;
    record.parse(":00000001FF");
    EXPECT_EQ(record.address(), 0u);
    record.parse(intel_hex_line(0, 0x0020, {1, 2}));
    EXPECT_EQ(record.address(), 0x20u);
    record.parse(":00000001FF");
    EXPECT_EQ(record.kind(), record_kind::end);
    EXPECT_EQ(record.address(), 0x20u);
    EXPECT_FALSE(record.has_data());
    record.parse("garbage");
    EXPECT_EQ(record.address(), 0x20u);
}

// Only an upper-case 'S' starts a record. S1, S2 and S3 carry 2-, 3- and 4-byte addresses, and S8
// end records give address 0. 252 data bytes in S1 make a count of 252 + 2 + 1 = 255, the most one
// byte holds. "S1020000" is too small because its count of 2 cannot hold a 2-byte address and a
// checksum.
TEST(SRecord, LineCases) {
    const std::vector<line_case> cases = {
        {"S1130000000102030405060708090A0B0C0D0E0F74", true, 0, counting_bytes(16), record_kind::data},
        {"S2080123450102030484", true, 0x012345, {1, 2, 3, 4}, record_kind::data},
        {"s2080123450102030484", false, 0, none, record_kind::other, "starts with 'S'"},
        {"S2080123450102030484\r", true, 0x012345, {1, 2, 3, 4}, record_kind::data},
        {"S208abcdef0102030484", true, 0xABCDEF, {1, 2, 3, 4}, record_kind::data},
        {s_record_line('3', 0xFFFFFF00, {0xAA, 0xBB}), true, 0xFFFFFF00, {0xAA, 0xBB}, record_kind::data},
        {s_record_line('1', 0x8000, counting_bytes(252)), true, 0x8000, counting_bytes(252),
         record_kind::data},
        {s_record_line('1', 0x10, {}), true, 0x10, none, record_kind::data},
        {"S9030000FC", true, 0, none, record_kind::end},
        {s_record_line('8', 0x4600, {}), true, 0, none, record_kind::end},
        {s_record_line('0', 0, {'V', 'E', 'R'}), true, 0, none, record_kind::header},
        {s_record_line('5', 3, {}), true, 0, none, record_kind::count},
        {"", true, 0, none, record_kind::empty},
        {"S1130000000102030405", false, 0, none, record_kind::other, "cut short"},
        {"S113000000010203040506070809OA0B0C0D0E0F74", false, 0, none, record_kind::other,
         "'O' in column 29"},
        {"S11300000001020304050607080", false, 0, none, record_kind::other, "cut short"},
        {"S9", false, 0, none, record_kind::other, "cut short"},
        {"S1020000", false, 0, none, record_kind::other, "too small"},
        {"S9030000FC 00", false, 0, none, record_kind::other, "after the checksum"},
        {"SX030000FC", false, 0, none, record_kind::other, "record type 'X'"},
        {"X1130000000102030405060708090A0B0C0D0E0F74", false, 0, none, record_kind::other, "starts with 'S'"},
        {std::string("S9030000FC\x01", 11), false, 0, none, record_kind::other, "not text"},
    };
    for (const line_case& c : cases) {
        s_record record;
        record.parse(c.line);
        expect_record(record, c);
    }
}

// The type text includes the count, and the address is padded to eight digits. record_length is
// the count byte, 8, and line_length counts the 20 characters. The end is 0x012345 + 4 = 0x012349.
TEST(SRecord, FieldsOfADataRecord) {
    s_record record;
    ASSERT_TRUE(record.parse("S2080123450102030484"));
    EXPECT_EQ(record.type_characters(), "S208");
    EXPECT_EQ(record.address_characters(), "00012345");
    EXPECT_EQ(record.address_width(), 3);
    EXPECT_EQ(record.record_length(), 8);
    EXPECT_EQ(record.line_length(), 20);
    EXPECT_EQ(record.checksum_characters(), "84");
    EXPECT_TRUE(record.checksum_matches());
    EXPECT_EQ(record.end_address(), 0x012349u);
    // A wrong checksum is only reported: the packet that carries the bytes has its own.
    ASSERT_TRUE(record.parse("S2080123450102030400"));
    EXPECT_FALSE(record.checksum_matches());
    EXPECT_EQ(record.data(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // A record without data resets the fields of the previous one.
    ASSERT_TRUE(record.parse("S9030000FC"));
    // The S9 record gives address 0 and clears the width and length left by the S2 line.
    EXPECT_EQ(record.address(), 0u);
    EXPECT_EQ(record.address_width(), 0);
    EXPECT_EQ(record.record_length(), 0);
}
