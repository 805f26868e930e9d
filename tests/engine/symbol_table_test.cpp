// The symbol table: addresses by name and offset, label+offset descriptions, the line table both ways,
// and the symbol file's reader (a round trip, every malformed line refused) and the listing fallback.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/symbol_file.h"
#include "engine/symbol_table.h"

namespace cldb {
namespace {

symbol_table counter_table() {
    symbol_table table;
    table.add(symbol{"start", 0x0000, symbol_kind::code});
    table.add(symbol{"loop", 0x000C, symbol_kind::code});
    table.add(symbol{"done", 0x0014, symbol_kind::code});
    table.add(symbol{"bump", 0x0017, symbol_kind::code});
    table.add(symbol{"again#1", 0x0030, symbol_kind::macro_local});
    table.add(symbol{"count", 0x0000, symbol_kind::data});
    table.add(symbol{"calls", 0x0001, symbol_kind::data});
    table.add(symbol{"LIMIT", 0x000A, symbol_kind::constant});
    table.add(line_range{0x000C, 0x000D, "counter.asm", 21});
    table.add(line_range{0x0017, 0x0017, "lib/bump.inc", 3});
    table.add(line_range{0x0030, 0x0031, "counter.asm", 40});
    table.add(line_range{0x0034, 0x0035, "counter.asm", 40});
    return table;
}

// Names match case-sensitively ("Done" fails). An offset may follow a name, as with "loop+0x10"
// giving 0x0C + 0x10 = 0x1C. Numbers may be 0x-prefixed, plain decimal, octal with a leading zero
// ("037" is 31, and "08" is refused), or have an h or b suffix ("101b" is 5). An empty text, a
// dangling sign, a non-number offset or trailing junk all give nullopt.
TEST(SymbolTable, AddressesByNameOffsetAndNumber) {
    symbol_table table = counter_table();
    struct Case {
        const char* text;
        std::optional<std::uint32_t> address;
    };
    const Case cases[] = {
        {"done", 0x14},
        {"loop+2", 0x0E},
        {"bump-1", 0x16},
        {"loop+0x10", 0x1C},
        {"again#1", 0x30},
        {"calls", 0x01},
        {"LIMIT", 0x0A},
        {"0x1F", 0x1F},
        {"31", 31},
        {"037", 31},
        {"1Fh", 0x1F},
        {"0FFh", 0xFF},
        {"101b", 5},
        {"Done", std::nullopt},
        {"nowhere", std::nullopt},
        {"loop+", std::nullopt},
        {"loop+x", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"12z", std::nullopt},
        {"08", std::nullopt},
    };
    // Each failure is streamed with its input text, so the report names the case that broke.
    for (const Case& c : cases) {
        EXPECT_EQ(table.address_of(c.text), c.address) << c.text;
    }
}

// describe picks the nearest code or macro-local label at or below the address. For example, 0x16
// becomes done+2 (done is 0x14), not an offset before bump at 0x17.
TEST(SymbolTable, DescribesProgramAddressesFromTheNearestCodeLabel) {
    symbol_table table = counter_table();
    EXPECT_EQ(table.describe(0x0C), "loop");
    EXPECT_EQ(table.describe(0x0E), "loop+2");
    EXPECT_EQ(table.describe(0x16), "done+2");
    EXPECT_EQ(table.describe(0x31), "again#1+1");
    // Data labels and constants are not program addresses.
    EXPECT_EQ(table.describe(0x01), "start+1");
    // With no labels at all, the address falls back to four hex digits with an h suffix.
    EXPECT_EQ(symbol_table{}.describe(0x123), "0123h");
    EXPECT_EQ(table.label_at(0x17), "bump");
    // label_at needs an exact code address: 0x0A is only the value of the constant LIMIT, so there
    // is no label there.
    EXPECT_EQ(table.label_at(0x0A), std::nullopt);
    EXPECT_EQ(table.data_label_at(0x01), "calls");
}

// line_of returns an optional record, so a miss compares equal to nullopt.
TEST(SymbolTable, LineTableBothWays) {
    symbol_table table = counter_table();
    ASSERT_TRUE(table.line_of(0x0D));
    EXPECT_EQ(table.line_of(0x0D)->file, "counter.asm");
    EXPECT_EQ(table.line_of(0x0D)->line, 21);
    EXPECT_EQ(table.line_of(0x0E), std::nullopt);
    EXPECT_EQ(table.line_of(0x17)->file, "lib/bump.inc");
    // A macro invoked on line 40 emitted two ranges.
    EXPECT_EQ(table.addresses_of("counter.asm", 40), (std::vector<std::uint32_t>{0x30, 0x34}));
    // "bump.inc" finds the range recorded for "lib/bump.inc", so a bare file name matches a path
    // ending in it.
    EXPECT_EQ(table.addresses_of("bump.inc", 3), (std::vector<std::uint32_t>{0x17}));
    EXPECT_TRUE(table.addresses_of("counter.asm", 22).empty());
}

// Symbols are compared by index, so writing and reading must keep the order in which they were
// added.
TEST(SymbolFile, RoundTrip) {
    symbol_table table = counter_table();
    std::ostringstream out;
    write_symbol_file(out, table);
    std::istringstream in(out.str());
    std::vector<symbol_file_problem> problems;
    symbol_table read = read_symbol_file(in, problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(read.symbols().size(), table.symbols().size());
    for (std::size_t i = 0; i < read.symbols().size(); ++i) {
        EXPECT_EQ(read.symbols()[i].name, table.symbols()[i].name);
        EXPECT_EQ(read.symbols()[i].address, table.symbols()[i].address);
        EXPECT_EQ(read.symbols()[i].kind, table.symbols()[i].kind);
    }
    ASSERT_EQ(read.lines().size(), table.lines().size());
    // Line ranges keep their order too: index 1 is the second range added and index 3 is the last.
    EXPECT_EQ(read.lines()[1].file, "lib/bump.inc");
    EXPECT_EQ(read.lines()[3].first, 0x34u);
    EXPECT_EQ(read.lines()[3].last, 0x35u);
    EXPECT_EQ(read.lines()[3].line, 40);
}

// Covers a ';' comment line, a blank line, a file name with spaces ended by CRLF, and hex
// addresses. The line record refers to file number 3. The unknown record "future thing" is passed
// over without a problem.
TEST(SymbolFile, FileNamesKeepTheirBlanksAndCommentsAreSkipped) {
    std::istringstream in("; written by hand\nq8symbols 1\n\nfile 3 my folder/a b.asm\r\n"
                          "symbol code 0010 go\nline 0010 0011 3 7\nfuture thing 1 2\n");
    std::vector<symbol_file_problem> problems;
    symbol_table table = read_symbol_file(in, problems);
    ASSERT_TRUE(problems.empty());
    ASSERT_EQ(table.lines().size(), 1u);
    EXPECT_EQ(table.lines()[0].file, "my folder/a b.asm");
    EXPECT_EQ(table.address_of("go"), 0x10u);
}

TEST(SymbolFile, MalformedFilesAreRefusedWholeWithTheirLines) {
    struct Case {
        const char* text;
        int line;
        const char* message_part;
    };
    const Case cases[] = {
        {"", 0, "empty"},
        {"hello\n", 1, "not a symbol file"},
        {"q8symbols 2\n", 1, "version 2"},
        {"q8symbols 1\nsymbol code 00G0 x\n", 2, "symbol KIND"},
        {"q8symbols 1\nsymbol label 0010 x\n", 2, "symbol KIND"},
        {"q8symbols 1\nsymbol code 0010 1x\n", 2, "symbol KIND"},
        {"q8symbols 1\nsymbol code 0010 x y\n", 2, "symbol KIND"},
        {"q8symbols 1\nfile 1\n", 2, "file NUMBER NAME"},
        {"q8symbols 1\nfile 1 a.asm\nline 0010 000F 1 3\n", 3, "FIRST <= LAST"},
        {"q8symbols 1\nline 0010 0011 9 3\n", 0, "file 9"},
    };
    for (const Case& c : cases) {
        std::istringstream in(std::string(c.text) + "");
        std::vector<symbol_file_problem> problems;
        symbol_table table = read_symbol_file(in, problems);
        EXPECT_TRUE(table.empty()) << c.text;
        ASSERT_FALSE(problems.empty()) << c.text;
        EXPECT_EQ(problems[0].line, c.line) << c.text;
        EXPECT_NE(problems[0].message.find(c.message_part), std::string::npos) << problems[0].message;
    }
}

// In a listing's reference table the value is hex with an H suffix. A following '=' marks a
// constant and '+' marks data, a plain value is code, and the name with '#' comes back as
// macro-local. For example, "AH=" is the constant 0x0A.
TEST(SymbolFile, ListingLabelsWithTheirKinds) {
    std::istringstream in(" ************ SYMBOLIC REFERENCE TABLE ************\n\n"
                          " Value  Label                                # Uses\n"
                          " -----  ------------------------------------ ------\n"
                          "    AH= LIMIT                                     1\n"
                          "   17H  bump                                      1\n"
                          "    1H+ calls                                     3\n"
                          "   1CH  again#1                                   1\n");
    symbol_table table = read_listing_labels(in);
    ASSERT_EQ(table.symbols().size(), 4u);
    EXPECT_EQ(table.find("LIMIT")->kind, symbol_kind::constant);
    EXPECT_EQ(table.find("LIMIT")->address, 0x0Au);
    EXPECT_EQ(table.find("bump")->kind, symbol_kind::code);
    EXPECT_EQ(table.find("bump")->address, 0x17u);
    EXPECT_EQ(table.find("calls")->kind, symbol_kind::data);
    EXPECT_EQ(table.find("again#1")->kind, symbol_kind::macro_local);
    // An ordinary listing line outside a reference table yields no labels.
    std::istringstream none("0000 00 [07] done: halt\n");
    EXPECT_TRUE(read_listing_labels(none).empty());
}

// Only an extension in the last path component is replaced. A dot in a directory name ("dir.v2")
// or a leading dot (".hidden") leaves the name whole, and the suffix is appended.
TEST(SymbolFile, CompanionNames) {
    EXPECT_EQ(companion_file("prog.hex", ".sym"), "prog.sym");
    EXPECT_EQ(companion_file("dir.v2/prog", ".sym"), "dir.v2/prog.sym");
    EXPECT_EQ(companion_file("a/b/prog.rom", ".lst"), "a/b/prog.lst");
    EXPECT_EQ(companion_file(".hidden", ".sym"), ".hidden.sym");
}

} // namespace
} // namespace cldb
