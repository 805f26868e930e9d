// The listing text model without a window: the listing pattern and the parsers, loading a file into a
// Textbuffer, the address map, the gutter states from the emulator and the breakpoint toggle.
#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/listing/parsers.h"
#include "frontend/listing/textbuffer.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <vector>

using namespace TextEdit;

namespace {

struct parsed_line {
    const char* text;
    bool has_address;
    int address;
};

// What a test sees of a line: its gutter address (if any) and its text segments with their styles.
std::vector<std::pair<std::string, std::string>> text_runs(const TextLine& line) {
    std::vector<std::pair<std::string, std::string>> runs;
    for (const GText& segment : line.segments()) {
        if (const Text* run = std::get_if<Text>(&segment)) {
            runs.emplace_back(run->style, run->text);
        }
    }
    return runs;
}

class fake_emulator : public emulator_link, public cldb::simple_subject {
public:
    std::uint32_t program_counter_register() const override { return pc; }
    bool breakpoint_set(int address) const override { return breakpoints.count(address) != 0; }
    void set_breakpoint(int address) override { sent.push_back("break set " + std::to_string(address)); }
    void clear_breakpoint(int address) override { sent.push_back("break clear " + std::to_string(address)); }
    bool breakpoint_disabled(int address) const override { return disabled.count(address) != 0; }
    bool shows_program_counter() const override { return ours; }
    bool program_counter_known() const override { return known; }
    int halt_address() const override { return halt; }

    bool ours = true;
    bool known = true;
    int halt = -1;
    std::uint32_t pc = 0;
    std::set<int> breakpoints;
    std::set<int> disabled;
    std::vector<std::string> sent;
};

class recording_viewport : public buffer_viewport {
public:
    void line_inserted(int index) override { inserted.push_back(index); }
    void lines_removed(int, int) override {}
    void line_changed(int index) override { redrawn.push_back(index); }
    void refresh() override { ++refreshes; }

    std::vector<int> inserted;
    std::vector<int> redrawn;
    int refreshes = 0;
};

std::string write_file(const QTemporaryDir& folder, const std::string& name, const std::string& content) {
    std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

} // namespace

TEST(ListingParser, InstructionDataXpageAndPlainLines) {
    const parsed_line cases[] = {
        {"0010 01 05 [04]         mov     a, 5", true, 0x10},  // 2-byte instruction
        {"0002 60    [04]         mov     psp, a", true, 0x2}, // 1-byte instruction
        {"00ff 1F    [04]         XPAGE", true, 0xFF},         // inserted XPAGE, lower-case digits
        {"0012 00    [00] squares: db     0, 1, 4", false, 0}, // DB data: cycle field 00
        {"0013 01 00 [00] ", false, 0},                        // DW continuation line
        {"0000+           count:  blkb    1", false, 0},       // directive line
        {"000A=           LIMIT:  equ     10", false, 0},      // EQU line
        {"                ; a comment [04]", false, 0},        // comment line
        {"0020 48 65 6C 6C 6F  msg: ds \"Hello\"", false, 0},  // DS: no cycle field
        {"0000-01FF|FF      |", false, 0},                     // ROM usage map row
        {"0010 01 05 [4]  short cycle field", false, 0},
        {"0010 01 05 [04", false, 0},
        {"0010", false, 0},
        {"", false, 0},
    };
    ListingParser parser;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        TextLine line = parser.parse(entry.text, 7);
        EXPECT_EQ(line.index(), 7);
        EXPECT_EQ(line.length(), static_cast<int>(std::string(entry.text).size()));
        const Guttertext* cell = line.gutter();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->style, "GUTTER");
        EXPECT_EQ(cell->has_address, entry.has_address);
        std::string text = entry.text;
        if (entry.has_address) {
            EXPECT_EQ(cell->address, entry.address);
            EXPECT_EQ(text_runs(line), (std::vector<std::pair<std::string, std::string>>{
                                           {"ADDRESS", text.substr(0, 4)}, {"DEFAULT", text.substr(4)}}));
        } else {
            EXPECT_EQ(text_runs(line), (std::vector<std::pair<std::string, std::string>>{{"DEFAULT", text}}));
        }
    }
}

TEST(ListingParser, MatcherGivesBothGroups) {
    auto match = match_listing_line("1A2b 19 E0 [1F] start: mov a, 0E0h [00]");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->address, "1A2b");
    EXPECT_EQ(match->cycle_field, "1F");
    EXPECT_FALSE(match_listing_line("1A2G 19 E0 [05] x").has_value());
    EXPECT_FALSE(match_listing_line("1A20 19 X0 [05] x").has_value());
    EXPECT_FALSE(match_listing_line(" 1A20 19 E0 [05] x").has_value());
}

TEST(DefaultParser, WholeLineWithoutGutter) {
    DefaultParser parser;
    TextLine line = parser.parse("0010 01 05 [04]         mov     a, 5", 3);
    EXPECT_EQ(line.gutter(), nullptr);
    EXPECT_EQ(text_runs(line), (std::vector<std::pair<std::string, std::string>>{
                                   {"DEFAULT", "0010 01 05 [04]         mov     a, 5"}}));
}

TEST(CNimbrelDoc, ParserFollowsTheFileNameAndUnreadableFilesGiveNoDocument) {
    QTemporaryDir folder;
    const std::string content = "0010 01 05 [04]         mov     a, 5\r\n0012 00    [00]         db 0\r\n";
    const std::pair<const char*, bool> names[] = {
        {"prog.lst", true}, {"PROG.LST", true}, {"prog.Lst", true}, {"prog.txt", false}, {"prog.ls", false}};
    for (const auto& [name, listing] : names) {
        SCOPED_TRACE(name);
        auto opened = nimbrel::CNimbrelDoc::open("text_template", write_file(folder, name, content), nullptr);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->is_listing(), listing);
        EXPECT_EQ(opened->title(), name);
        const Textbuffer& buffer = opened->buffer();
        ASSERT_EQ(buffer.line_count(), 2);
        EXPECT_EQ(buffer.line_text(0), "0010 01 05 [04]         mov     a, 5"); // CR LF removed
        EXPECT_EQ(buffer.line(0).gutter() != nullptr, listing);
        EXPECT_EQ(buffer.line_of_address(0x10), listing ? std::optional<int>(0) : std::nullopt);
        EXPECT_FALSE(buffer.line_of_address(0x12).has_value());
    }
    EXPECT_EQ(
        nimbrel::CNimbrelDoc::open("text_template", folder.filePath("missing.lst").toStdString(), nullptr),
        nullptr);
    EXPECT_EQ(nimbrel::CNimbrelDoc::open("text_template", folder.path().toStdString(), nullptr), nullptr);
}

TEST(Textbuffer, LoadWithoutParserOrFileLeavesItEmpty) {
    QTemporaryDir folder;
    std::string path = write_file(folder, "a.lst", "one\ntwo");
    Textbuffer buffer;
    EXPECT_FALSE(buffer.load(path));
    EXPECT_FALSE(buffer.insert_line("x", -1, true));
    ListingParser parser;
    buffer.set_parser(&parser);
    EXPECT_FALSE(buffer.load(path + ".gone"));
    EXPECT_EQ(buffer.line_count(), 0);
    recording_viewport viewport;
    buffer.attach_viewport(&viewport);
    ASSERT_TRUE(buffer.load(path));
    EXPECT_EQ(buffer.line_count(), 2); // the last line has no line end
    EXPECT_EQ(buffer.line_text(1), "two");
    EXPECT_EQ(viewport.inserted, (std::vector<int>{0, 1}));
    EXPECT_EQ(viewport.refreshes, 1);
}

// A pipe (which would block the window until a writer came) and a device (which never ends) are not
// listings: the load fails at once and the buffer stays as it was.
TEST(Textbuffer, PipesAndDevicesAreRefused) {
    QTemporaryDir folder;
    const std::string fifo = folder.filePath("pipe.lst").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string device_link = folder.filePath("zero.lst").toStdString();
    ASSERT_EQ(symlink("/dev/zero", device_link.c_str()), 0);
    ListingParser parser;
    Textbuffer buffer;
    buffer.set_parser(&parser);
    for (const std::string& path : {fifo, device_link, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(buffer.load(path));
        EXPECT_EQ(buffer.line_count(), 0);
    }
}

// One address twice (an ORG back over code): Find PC goes to the first line, both lines show the marks;
// the gutters redraw only the lines whose states changed.
class GutterStates : public ::testing::Test {
protected:
    void SetUp() override {
        buffer.set_parser(&parser);
        for (const char* text : {"0000 19 E0 [04] start: mov a, 0E0h", "0002 60    [04]         mov psp, a",
                                 "                org 0", "0000 00    [07]         halt", "; end"}) {
            buffer.insert_line(text, -1, true);
        }
        buffer.attach_viewport(&viewport);
        buffer.set_owner(&emulator);
        emulator.attach(&buffer);
        viewport.redrawn.clear();
    }

    std::vector<int> image_indexes() const {
        std::vector<int> images;
        for (int index = 0; index < buffer.line_count(); ++index) {
            images.push_back(buffer.line(index).gutter()->image_index());
        }
        return images;
    }

    ListingParser parser;
    Textbuffer buffer;
    recording_viewport viewport;
    fake_emulator emulator;
};

TEST_F(GutterStates, DuplicateAddressMapsToTheFirstLineAndBothShowTheMarks) {
    EXPECT_EQ(buffer.address_map(), (std::map<int, int>{{0, 0}, {2, 1}}));
    EXPECT_EQ(image_indexes(), (std::vector<int>{2, 0, 0, 2, 0})); // PC 0 from the start
    emulator.breakpoints = {0};
    emulator.pc = 0x4002; // a flag above the 14 address bits
    emulator.notify();
    EXPECT_EQ(buffer.get_pc(), 2);
    EXPECT_EQ(buffer.line_of_address(buffer.get_pc()), 1);
    EXPECT_EQ(image_indexes(), (std::vector<int>{1, 2, 0, 1, 0}));
    EXPECT_EQ(viewport.redrawn, (std::vector<int>{0, 1, 3}));
}

TEST_F(GutterStates, RedrawOnlyOnChange) {
    emulator.notify();
    EXPECT_TRUE(viewport.redrawn.empty());
    emulator.pc = 0x8000; // carry flag only: PC still 0
    emulator.notify();
    EXPECT_TRUE(viewport.redrawn.empty());
    emulator.pc = 0x1234; // no line carries it: the old PC lines redraw
    emulator.notify();
    EXPECT_EQ(viewport.redrawn, (std::vector<int>{0, 3}));
    EXPECT_EQ(image_indexes(), (std::vector<int>{0, 0, 0, 0, 0}));
}

// A disabled breakpoint gets its own image, with or without the program counter; a breakpoint on the
// board wins over the disabled list (the list is told after the board when one is enabled again).
TEST_F(GutterStates, DisabledBreakpointsHaveTheirOwnImage) {
    struct row {
        std::set<int> breakpoints;
        std::set<int> disabled;
        std::uint32_t pc;
        std::vector<int> images;
    };
    const row rows[] = {
        {{}, {2}, 0, {2, 4, 0, 2, 0}},  {{}, {0}, 0, {5, 0, 0, 5, 0}},         {{2}, {2}, 0, {2, 1, 0, 2, 0}},
        {{0}, {2}, 2, {1, 5, 0, 1, 0}}, {{}, {0, 2}, 0x1234, {4, 4, 0, 4, 0}}, {{}, {}, 0, {2, 0, 0, 2, 0}},
    };
    for (const row& expected : rows) {
        SCOPED_TRACE(::testing::PrintToString(expected.images));
        emulator.breakpoints = expected.breakpoints;
        emulator.disabled = expected.disabled;
        emulator.pc = expected.pc;
        emulator.notify();
        EXPECT_EQ(image_indexes(), expected.images);
    }
    // Disabling redraws the line that gains the mark and nothing else.
    viewport.redrawn.clear();
    emulator.disabled = {2};
    emulator.notify();
    EXPECT_EQ(viewport.redrawn, (std::vector<int>{1}));
    EXPECT_TRUE(buffer.line(1).gutter()->shown_disabled_breakpoint);
    EXPECT_FALSE(buffer.line(1).gutter()->shown_breakpoint);
}

// The marks say only what the board says: a listing of another program shows no breakpoints and no PC;
// without a known PC (no connection, no firmware) no line has the arrow; after a HALT the arrow stands
// on the HALT, which the board's PC is past.
TEST_F(GutterStates, MarksShowOnlyWhatTheBoardSays) {
    struct row {
        bool ours;
        bool known;
        int halt;
        std::uint32_t pc;
        std::vector<int> images;
        int shown_pc;
        bool at_halt;
    };
    const row rows[] = {
        {true, true, -1, 2, {4, 3, 0, 4, 0}, 2, false},   // breakpoint 2 with the PC, 0 disabled
        {true, false, -1, 2, {4, 1, 0, 4, 0}, -1, false}, // no PC known: no arrow
        {false, true, -1, 2, {0, 0, 0, 0, 0}, -1, false}, // another program: nothing of the board's
        {true, true, 0, 1, {5, 1, 0, 5, 0}, 0, true},     // HALT at 0, the board's PC at 1
        {false, true, 0, 1, {0, 0, 0, 0, 0}, -1, false},
    };
    emulator.breakpoints = {2};
    emulator.disabled = {0};
    for (const row& expected : rows) {
        SCOPED_TRACE(::testing::PrintToString(expected.images));
        emulator.ours = expected.ours;
        emulator.known = expected.known;
        emulator.halt = expected.halt;
        emulator.pc = expected.pc;
        emulator.notify();
        EXPECT_EQ(image_indexes(), expected.images);
        EXPECT_EQ(buffer.get_pc(), expected.shown_pc);
        EXPECT_EQ(buffer.stopped_at_halt(), expected.at_halt);
    }
}

TEST_F(GutterStates, ToggleSetsOrClearsOnlyOnLinesWithAddress) {
    EXPECT_TRUE(buffer.toggle_breakpoint(1));
    emulator.breakpoints = {2};
    EXPECT_TRUE(buffer.toggle_breakpoint(1));
    EXPECT_FALSE(buffer.toggle_breakpoint(2)); // the org line
    EXPECT_FALSE(buffer.toggle_breakpoint(4));
    EXPECT_FALSE(buffer.toggle_breakpoint(99));
    EXPECT_EQ(emulator.sent, (std::vector<std::string>{"break set 2", "break clear 2"}));
}

TEST(Textbuffer, ReplacingAndDroppingLinesKeepsIndexesAndAddresses) {
    ListingParser parser;
    Textbuffer buffer;
    buffer.set_parser(&parser);
    buffer.insert_line("0004 00    [07] b", -1, false);
    buffer.insert_line("0002 00    [07] a", 0, false);
    buffer.insert_line("plain", -1, false);
    EXPECT_EQ(buffer.address_map(), (std::map<int, int>{{2, 0}, {4, 1}}));
    EXPECT_EQ(buffer.line(1).index(), 1);
    EXPECT_TRUE(buffer.replace_line(2, "0006 00    [07] c"));
    EXPECT_FALSE(buffer.replace_line(3, "x"));
    buffer.remove_front(1);
    EXPECT_EQ(buffer.line_count(), 2);
    EXPECT_EQ(buffer.line(1).index(), 1);
    EXPECT_EQ(buffer.address_map(), (std::map<int, int>{{4, 0}, {6, 1}}));
    EXPECT_EQ(buffer.longest_line(), 17);
}
