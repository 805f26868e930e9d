// Breakpoint conditions, log messages and hit rules, and the book of breakpoints: resolution against a
// changed program (a line keeps its breakpoint, a line that lost its code moves on, a file that left
// the program stays unresolved) and the workspace form read back.
#include "engine/trap_book.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>

using namespace cldb;

namespace {

symbol_table symbols_v1() {
    symbol_table table;
    table.add(symbol{"loop", 0x0C, symbol_kind::code});
    table.add(symbol{"done", 0x14, symbol_kind::code});
    table.add(symbol{"count", 0x00, symbol_kind::data});
    table.add(symbol{"calls", 0x01, symbol_kind::data});
    table.add(symbol{"P0_DATA", 0x00, symbol_kind::constant});
    table.add(symbol{"LIMIT", 10, symbol_kind::constant});
    table.add(line_range{0x0C, 0x0D, "counter.asm", 21});
    table.add(line_range{0x0E, 0x0F, "counter.asm", 22});
    table.add(line_range{0x14, 0x14, "counter.asm", 25});
    table.add(line_range{0x17, 0x17, "lib.inc", 3});
    table.set_origin("counter.sym");
    return table;
}

// Two bytes of code added above: everything moves by 2; line 22 lost its code (now a comment), lib.inc
// is no longer included.
symbol_table symbols_v2() {
    symbol_table table;
    table.add(symbol{"loop", 0x0E, symbol_kind::code});
    table.add(symbol{"done", 0x16, symbol_kind::code});
    table.add(symbol{"count", 0x00, symbol_kind::data});
    table.add(line_range{0x0E, 0x0F, "counter.asm", 23});
    table.add(line_range{0x10, 0x11, "counter.asm", 25});
    table.add(line_range{0x16, 0x16, "counter.asm", 27});
    table.set_origin("counter.sym");
    return table;
}

// Compiles against v1. On an error it records a non-fatal failure and returns the compiled "0", so
// the caller can still evaluate and the remaining cases still run.
trap_expression compiled(const std::string& text) {
    auto result = trap_expression::compile(text, symbols_v1());
    if (auto* error = std::get_if<expression_error>(&result)) {
        ADD_FAILURE() << text << ": " << error->describe();
        return std::get<trap_expression>(trap_expression::compile("0", symbols_v1()));
    }
    return std::get<trap_expression>(std::move(result));
}

} // namespace

TEST(TrapExpression, OperatorsRegistersMemoryAndNumbers) {
    // Per the cases below, the machine values are A=3, B=4, X=0x20, PSP=0xE0, DSP=0xD0, PC=0x0C
    // (loop), Z set and C clear, with the two byte arrays as RAM and IO.
    std::array<std::uint8_t, 256> ram{}, io{};
    ram[0] = 5; // count
    ram[1] = 7; // calls
    ram[0x21] = 0x99;
    io[0] = 0x81; // P0_DATA
    trap_machine machine{3, 4, 0x20, 0xE0, 0xD0, 0x0C, true, false, ram.data(), io.data()};
    // Register names ignore case. [e] reads RAM and io[e] reads IO at the value of e. Worked
    // results: "!0 + ~0" is 1 + -1 = 0; "-(A - 5)" is -(-2) = 2; "A ^ 0FFh" is 3 ^ 255 = 0xFC.
    // 'AB' packs its first character into the high byte, giving 4142h.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"A == 3", 1},
        {"a == 3 && b == 4 && x == 20h && PSP == 0E0h && DSP == 0xD0", 1},
        {"PC == loop", 1},
        {"Z && !C", 1},
        {"[count] == 5", 1},
        {"[calls] - [count]", 2},
        {"[count] >= LIMIT", 0},
        {"io[P0_DATA] & 80h", 0x80},
        {"IO[0] | 1", 0x81},
        {"[X+1]", 0x99},
        {"1 + 2 == 3", 1},    // + binds before ==
        {"1 | 2 ^ 3 & 1", 3}, // & before ^ before |
        {"1 < 2 == 1", 1},    // < before ==
        {"!0 + ~0", 0},       // unary before binary
        {"-(A - 5)", 2},
        {"101b == 5 && 0x1F == 31 && 1Fh == 31 && 017 == 15 && 12d == 12", 1},
        {"'A' == 41h && 'AB' == 4142h", 1},
        {"A != 3 || [count] > 4", 1},
        {"A <= 2 || A >= 4", 0},
        {"(A ^ 0FFh)", 0xFC},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(compiled(text).evaluate(machine), expected) << text;
    }
}

// Columns are 1-based. A missing operand or bracket at the end points one past the last character
// ("A ==" gives 5). A bad name or number points to the start of its token.
TEST(TrapExpression, ParseErrorsSayWhere) {
    const std::tuple<const char*, std::size_t, const char*> cases[] = {
        {"A ==", 5, "an operand is missing"},
        {"(A == 1", 8, "\")\" expected"},
        {"[count == 1", 12, "\"]\" expected"},
        {"A $ 1", 3, "unexpected \"$\""},
        {"nosuch == 1", 1, "\"nosuch\" is not a register or a symbol"},
        {"12x == 1", 1, "\"12x\" is not a number"},
        {"A == 1 )", 8, "unexpected \")\""},
        {"''", 1, "character constant"},
        {"", 1, "an expression is needed"},
    };
    for (const auto& [text, column, message] : cases) {
        auto result = trap_expression::compile(text, symbols_v1());
        ASSERT_TRUE(std::holds_alternative<expression_error>(result)) << text;
        const expression_error& error = std::get<expression_error>(result);
        EXPECT_EQ(error.column, column) << text;
        EXPECT_NE(error.message.find(message), std::string::npos) << text << ": " << error.message;
    }
    // Before a program is loaded only the form is checked.
    EXPECT_TRUE(std::holds_alternative<trap_expression>(trap_expression::compile("[count] == 1", {}, true)));
    EXPECT_TRUE(std::holds_alternative<expression_error>(trap_expression::compile("[count] ==", {}, true)));
}

// ram_bytes and io_bytes list the fixed addresses the expression reads: 0 and 1 from count and
// calls, and port 0 from P0_DATA. An address computed from a register ([X]) cannot be listed, so
// whole_ram is set and ram_bytes stays empty.
TEST(TrapExpression, TheHostReadsOnlyWhatTheExpressionNames) {
    trap_expression fixed = compiled("[calls] + [count] + io[P0_DATA] + A");
    EXPECT_EQ(std::set<std::uint8_t>(fixed.ram_bytes().begin(), fixed.ram_bytes().end()),
              (std::set<std::uint8_t>{0, 1}));
    EXPECT_EQ(fixed.io_bytes(), (std::vector<std::uint8_t>{0}));
    EXPECT_FALSE(fixed.whole_ram());
    trap_expression computed = compiled("[X] == 1");
    EXPECT_TRUE(computed.whole_ram());
    EXPECT_TRUE(computed.ram_bytes().empty());
}

TEST(TrapMessage, PartsAreFormattedAndBracesQuoted) {
    std::array<std::uint8_t, 256> ram{};
    ram[0] = 9;
    // Value-initialised, then only A and the RAM pointer are set, because the message reads
    // nothing else.
    trap_machine machine{};
    machine.a = 3;
    machine.ram = ram.data();
    // Each {expression} is evaluated and printed in decimal, and a doubled brace prints a single
    // brace.
    auto message = trap_message::compile("count={[count]} a+1={A + 1} {{literal}}", symbols_v1());
    ASSERT_TRUE(std::holds_alternative<trap_message>(message));
    EXPECT_EQ(std::get<trap_message>(message).format(machine), "count=9 a+1=4 {literal}");
    auto bad = trap_message::compile("x={A +}", symbols_v1());
    ASSERT_TRUE(std::holds_alternative<expression_error>(bad));
    // The missing operand sits at the closing brace, the 7th character of "x={A +}", not column 3
    // within "A +".
    EXPECT_EQ(std::get<expression_error>(bad).column, 7u); // the column in the whole message
    EXPECT_TRUE(std::holds_alternative<expression_error>(trap_message::compile("x={A", symbols_v1())));
}

// Hits are counted from 1. An empty rule stops on every hit, "= 3" and "==3" only on the third,
// ">= 4" and a bare "4" from the fourth on, and "% 2" on every second hit.
TEST(HitRule, FormsAndWhenTheyStop) {
    struct row {
        const char* text;
        std::vector<bool> stops; // hits 1..6
    };
    const row rows[] = {
        {"", {true, true, true, true, true, true}},
        {"= 3", {false, false, true, false, false, false}},
        {"==3", {false, false, true, false, false, false}},
        {">= 4", {false, false, false, true, true, true}},
        {"4", {false, false, false, true, true, true}},
        {"% 2", {false, true, false, true, false, true}},
    };
    for (const row& each : rows) {
        std::string problem;
        std::optional<hit_rule> rule = hit_rule::parse(each.text, problem);
        ASSERT_TRUE(rule) << each.text;
        for (std::size_t hit = 1; hit <= 6; ++hit) {
            EXPECT_EQ(rule->stops_at(hit), each.stops[hit - 1]) << each.text << " hit " << hit;
        }
    }
    // Refused: a zero count, a non-number, an operator with no number, and the unknown operator
    // "<=". Each fills in problem text.
    for (const char* bad : {"= 0", "% x", ">", "<= 3"}) {
        std::string problem;
        EXPECT_FALSE(hit_rule::parse(bad, problem)) << bad;
        EXPECT_FALSE(problem.empty());
    }
}

TEST(TrapBook, BreakpointsFollowTheirLinesAcrossDownloads) {
    trap_book book;
    // add resolves the entry against the given table and returns the id used by find.
    auto add = [&](trap entry) { return book.add(std::move(entry), symbols_v1()); };
    trap line21;
    line21.kind = trap::place::line;
    line21.file = "src/counter.asm"; // matched by its last component
    line21.line = 21;
    trap line22 = line21;
    line22.line = 22;
    trap in_lib = line21;
    in_lib.file = "lib.inc";
    in_lib.line = 3;
    trap label;
    label.kind = trap::place::label;
    label.label = "done";
    trap raw;
    raw.given_address = 0x0C;
    const int ids[] = {add(line21), add(line22), add(in_lib), add(label), add(raw)};
    EXPECT_EQ(book.find(ids[0])->address, 0x0Cu);
    EXPECT_EQ(book.find(ids[1])->address, 0x0Eu);
    EXPECT_EQ(book.find(ids[2])->address, 0x17u);
    EXPECT_EQ(book.find(ids[3])->address, 0x14u);
    EXPECT_EQ(book.armed_addresses(), (std::vector<std::uint32_t>{0x0C, 0x0E, 0x14, 0x17}));
    // Set so that the move on resolve can be seen to reset the count.
    book.find(ids[0])->hit_count = 4;

    std::vector<trap_change> changes = book.resolve(symbols_v2(), "build/counter.rom");
    // Line 21 has no code any more: on to line 23, the next with code.
    EXPECT_EQ(book.find(ids[0])->address, 0x0Eu);
    EXPECT_EQ(book.find(ids[0])->resolved_line, 23);
    EXPECT_NE(book.find(ids[0])->note.find("moved from line 21 to line 23"), std::string::npos);
    EXPECT_EQ(book.find(ids[0])->hit_count, 0u);
    EXPECT_EQ(book.find(ids[1])->address, 0x0Eu);
    EXPECT_FALSE(book.find(ids[2])->address);
    EXPECT_EQ(book.find(ids[2])->note, "lib.inc is not part of the program");
    // A label follows its name to the new address.
    EXPECT_EQ(book.find(ids[3])->address, 0x16u);
    EXPECT_EQ(book.find(ids[4])->address, 0x0Cu); // an address stays an address
    EXPECT_EQ(changes.size(), 4u);                // all but the raw address

    // A line with nothing after it, and another program's download.
    trap late = line21;
    late.line = 90;
    late.program = "counter";
    const int late_id = book.add(late, symbols_v2());
    EXPECT_EQ(book.find(late_id)->note, "no code on or after line 90");
    // After a download named other.hex, every trap in the book is disarmed with the same note,
    // including those added without a program name.
    book.resolve(symbols_v2(), "other.hex");
    for (const trap& each : book.traps()) {
        EXPECT_FALSE(each.armed()) << each.location();
        EXPECT_EQ(each.note, "belongs to the program counter");
    }
    // A download named counter.hex arms the traps again, though v2 was resolved with counter.rom,
    // and the label is back at 0x16.
    book.resolve(symbols_v2(), "counter.hex");
    EXPECT_EQ(book.find(ids[3])->address, 0x16u);
}

// The file name and log message both contain ';', the separator between fields, as the appended
// records show. The message also contains '%' and braces. All of these must survive save and load.
TEST(TrapBook, TheWorkspaceFormReadsBackWhole) {
    trap_book book;
    trap line;
    line.kind = trap::place::line;
    line.file = "dir;name/counter.asm";
    line.line = 22;
    line.condition = "[count] == 5 && A != 0";
    line.log_message = "count=%{[count]}; done";
    line.program = "counter";
    std::string problem;
    line.hits = *hit_rule::parse("% 3", problem);
    trap label;
    label.kind = trap::place::label;
    label.label = "done";
    label.enabled = false;
    trap raw;
    raw.given_address = 0x123;
    book.add(line, symbols_v1());
    book.add(label, symbols_v1());
    book.add(raw, symbols_v1());
    std::stringstream saved;
    book.save(saved);
    // Appends a line record with no line number, an unknown kind, and a blank line.
    const std::string text = saved.str() + "kind=line;file=x.asm\nkind=bogus\n\n";

    trap_book loaded;
    std::vector<std::string> problems;
    std::istringstream in(text);
    loaded.load(in, problems);
    ASSERT_EQ(loaded.traps().size(), 3u);
    // One problem each for the two bad records. The blank line adds none, and neither bad record
    // becomes a trap.
    EXPECT_EQ(problems.size(), 2u);
    std::stringstream again;
    loaded.save(again);
    // Saving the loaded book gives the same text, so load keeps every field and the order of the
    // traps.
    EXPECT_EQ(again.str(), saved.str());
    EXPECT_EQ(loaded.traps()[0].condition, line.condition);
    EXPECT_EQ(loaded.traps()[0].log_message, line.log_message);
    EXPECT_EQ(loaded.traps()[0].hits.text(), "% 3");
    EXPECT_FALSE(loaded.traps()[1].enabled);
}
