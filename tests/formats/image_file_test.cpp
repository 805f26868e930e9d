// Walking whole program image files: the format choice, line numbers, and the faults of a file as a
// whole (missing, unknown, cut short, binary, past the area).
#include "formats/image_file.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace cldb;

namespace {

// Every data byte of a file by address; fails the test on any bad line or file error.
std::map<std::uint32_t, std::uint8_t> load_bytes(image_file_reader& reader) {
    // A map keyed by address, so a later record that repeats an address overwrites the earlier
    // byte, and the result compares equal to an expected map whatever order the records came in.
    std::map<std::uint32_t, std::uint8_t> bytes;
    // next() is called until it returns false; each record is checked as it comes, and the line
    // number in the message names the bad line of the file.
    while (reader.next()) {
        const asc_record& record = reader.record();
        EXPECT_TRUE(record.valid()) << "line " << reader.line_number() << ": " << record.error();
        const std::vector<std::uint8_t> data = record.data();
        for (std::size_t i = 0; i < data.size(); ++i)
            bytes[record.address() + std::uint32_t(i)] = data[i];
    }
    // An empty error after the loop means the reader stopped at the end of the file rather than on
    // a fault of the file itself.
    EXPECT_EQ(reader.error(), "");
    return bytes;
}

// One "line: message" row per problem, used only as text for failure messages so that a mismatch
// shows everything the check found.
std::string problems_text(const std::vector<image_file_problem>& problems) {
    std::string text;
    for (const image_file_problem& problem : problems)
        text += std::to_string(problem.line) + ": " + problem.message + "\n";
    return text;
}

} // namespace

// In these cases a name ending in .rom picks the ROM format whatever the case of the extension and
// whatever the first line holds, even an empty one. Other names fall back on the first character:
// ':' gives Intel hex and 'S' gives S-records, even in base.txt. A leading blank or a lower-case
// 's' gives unknown, even in base.hex. "rom" with no dot and "base.rom.txt" are unknown, so only
// the last extension counts.
TEST(ImageFormat, ChosenByNameThenFirstCharacter) {
    struct format_case {
        const char* name;
        const char* first_line;
        image_format format;
    };
    const format_case cases[] = {
        {"PROG.ROM", ":00000001FF", image_format::rom},
        {"base.Rom", "S9030000FC", image_format::rom},
        {"base.rom", "", image_format::rom},
        {"base.hex", ":00000001FF", image_format::intel_hex},
        {"base.s19", "S9030000FC", image_format::s_record},
        {"base.txt", "S", image_format::s_record},
        {"base.hex", " :00000001FF", image_format::unknown},
        {"base.hex", "s9030000FC", image_format::unknown},
        {"rom", "01 02", image_format::unknown},
        {"base.rom.txt", "01 02", image_format::unknown},
    };
    // The streamed name and first line identify which case failed.
    for (const format_case& c : cases)
        EXPECT_EQ(choose_image_format(c.name, c.first_line), c.format) << c.name << " / " << c.first_line;
}

// Four fixtures of the same program in different forms, one with CRLF line ends, must all load to
// the same 70 bytes at addresses 0 to 69.
TEST(ImageFileReader, TheThreeFormatsOfOneProgramGiveTheSameBytes) {
    std::map<std::uint32_t, std::uint8_t> expected;
    // The cast keeps the low 8 bits: address 10 gives 73, and address 40 gives 283, stored as 27.
    for (std::uint32_t i = 0; i < 70; ++i)
        expected[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (const char* name : {"program.rom", "program.hex", "program.s19", "crlf.s19"}) {
        // Names the fixture in every failure inside this pass of the loop.
        SCOPED_TRACE(name);
        image_file_reader reader(fixture(name));
        ASSERT_TRUE(reader.is_open());
        EXPECT_NE(reader.format(), image_format::unknown);
        EXPECT_EQ(load_bytes(reader), expected);
        // With an area of exactly 70 bytes the 70-byte program just fits, so no problems are
        // expected. On failure the check is run again with the default area to list what it found.
        EXPECT_TRUE(check_image_file(fixture(name), 70).empty())
            << problems_text(check_image_file(fixture(name)));
    }
}

TEST(ImageFileReader, LineNumbersCountEveryLine) {
    std::istringstream text("S00600004844521B\n\n" + s_record_line('1', 0x100, {7, 8}) + "\nS9030000FC\n");
    image_file_reader reader(text, "program.s19");
    ASSERT_EQ(reader.format(), image_format::s_record);
    // Pairs of line number and record kind, in the order next() yields them.
    std::vector<std::pair<int, record_kind>> seen;
    while (reader.next())
        seen.emplace_back(reader.line_number(), reader.record().kind());
    const std::vector<std::pair<int, record_kind>> expected = {
        {1, record_kind::header}, {2, record_kind::empty}, {3, record_kind::data}, {4, record_kind::end}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(reader.error(), "");
}

// One Intel hex record with 200 data bytes. All of them must come back, and end_address is the
// start plus the count: 0x100 + 200 = 0x1C8.
TEST(ImageFileReader, RecordsLongerThanAPacketKeepAllTheirBytes) {
    std::istringstream text(intel_hex_line(0, 0x0100, counting_bytes(200)) + "\n:00000001FF\n");
    image_file_reader reader(text, "big.hex");
    // Only the first record is read; the end record that follows is not needed here.
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.record().data(), counting_bytes(200));
    EXPECT_EQ(reader.record().end_address(), 0x100u + 200);
}

TEST(CheckImageFile, BadFilesAreReportedWithTheirLines) {
    struct bad_file {
        std::string path;
        std::uint64_t area_size;
        std::vector<image_file_problem> problems;
    };
    // Each scratch_file is made here with the given name and contents; the name's extension takes
    // part in the format choice.
    scratch_file unknown("notes.txt", "hello\n");
    scratch_file empty("empty.hex", "");
    // The literal is split because a hex escape takes every following hex digit, so "\x7FE" would
    // run on. The explicit length keeps the embedded NUL bytes, which the plain constructor would
    // stop at. The '\n' splits the bytes into two lines, each reported as not text.
    scratch_file binary_rom("image.ROM", std::string("\x7F"
                                                     "ELF\x02\x01\x01\0\0\0\n\x03\0",
                                                     14));
    // The explicit length keeps the NUL bytes. The one binary line is reported, and because no
    // valid end record follows, the file as a whole also lacks one.
    scratch_file binary_hex("image.hex", std::string(":\x01\0\0\xff\xfe\n", 7));
    // The second line "09 0A" has no line end after it, and the check reports that line.
    scratch_file unterminated_rom("cut.rom", "01 02 03 04 05 06 07 08\n09 0A");
    // A 5000-character first line is over the 1024-character limit named in the message.
    scratch_file long_line("long.rom", std::string(5000, 'A') + "\n01 02\n");
    scratch_file no_end("noend.s19", s_record_line('1', 0, {1, 2, 3}) + "\n");
    scratch_file high_base("high.hex", ":020000040001F9\n" + intel_hex_line(0, 0, {1}) + "\n:00000001FF\n");
    const bad_file files[] = {
        {fixture("missing.hex"), 0x8000, {{0, "cannot open"}}},
        {unknown.path(), 0x8000, {{0, "is not a program image"}}},
        {empty.path(), 0x8000, {{0, "is empty"}}},
        {fixture("truncated.hex"), 0x8000, {{2, "cut short"}, {0, "no end record"}}},
        {fixture("garbage.hex"), 0x8000, {{2, "starts with ':'"}}},
        {binary_rom.path(), 0x8000, {{1, "not text"}, {2, "not text"}}},
        {binary_hex.path(), 0x8000, {{1, "not text"}, {0, "no end record"}}},
        {unterminated_rom.path(), 0x8000, {{2, "no line end"}}},
        {long_line.path(), 0x8000, {{1, "longer than 1024"}}},
        {no_end.path(), 0x8000, {{0, "no end record"}}},
        {high_base.path(), 0x8000, {{1, "extended address"}}},
        // 70 bytes into a 0x40-byte area: the third record (0x40 to 0x45) lies past its end.
        {fixture("program.hex"), 0x40, {{3, "0x40 to 0x45 lies past the end of the area (0x40 bytes)"}}},
        {fixture("program.rom"), 0x44, {{9, "past the end of the area"}}},
    };
    for (const bad_file& file : files) {
        const std::vector<image_file_problem> problems = check_image_file(file.path, file.area_size);
        // Shows the path and the problems actually found with any failure below.
        SCOPED_TRACE(file.path + "\n" + problems_text(problems));
        // ASSERT_EQ ends the test on a count mismatch, so the index loop below never reads past
        // either list.
        ASSERT_EQ(problems.size(), file.problems.size());
        for (std::size_t i = 0; i < problems.size(); ++i) {
            EXPECT_EQ(problems[i].line, file.problems[i].line);
            // Substring match, so only the telling part of each message is pinned.
            EXPECT_NE(problems[i].message.find(file.problems[i].message), std::string::npos);
        }
    }
}

// Unlike empty.hex above, which is reported as empty, an empty .rom file is a valid empty image.
// Its format comes from the name, next() yields nothing, and neither the reader nor the check
// reports a fault.
TEST(CheckImageFile, AnEmptyRomFileIsAnEmptyImage) {
    scratch_file empty("empty.rom", "");
    image_file_reader reader(empty.path());
    EXPECT_EQ(reader.format(), image_format::rom);
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.error(), "");
    EXPECT_TRUE(check_image_file(empty.path()).empty());
}

// A hundred bad lines in a ROM file; the third argument caps the list at five problems.
TEST(CheckImageFile, StopsAtTheLimit) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "garbage\n";
    scratch_file many("many.rom", text);
    EXPECT_EQ(check_image_file(many.path(), 0x8000, 5).size(), 5u);
}
