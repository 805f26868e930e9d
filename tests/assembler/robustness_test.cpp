// Reader and lexer edge cases: line limits, tabs, NUL and high bytes, CR LF, stray characters, and
// arbitrary bytes that must never crash the assembler.
#include <gtest/gtest.h>

#include <random>

#include "assembler_test_support.h"

namespace marlox::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(SourceReaderTest, LineLengthLimit) {
    std::string exact = ";" + std::string(254, 'x') + "\n";
    RunResult fits = assembleText(exact);
    EXPECT_EQ(fits.err, "");
    RunResult longer = assembleText(";" + std::string(257, 'x') + "\n        nop\n");
    EXPECT_EQ(count(longer.err, "error : Line 1' exceeds maximum line length"), 1u);
    EXPECT_TRUE(contains(longer.listing, "                ;" + std::string(254, 'x') + "\n"));
    EXPECT_EQ(romBytes(longer.rom), std::vector<int>{0x20});
    // A tab at column 250 fills to 255 characters and drops the rest of its blanks silently.
    RunResult tab = assembleText(";" + std::string(249, 'x') + "\t\n");
    EXPECT_EQ(tab.err, "");
    EXPECT_TRUE(contains(tab.listing, std::string(249, 'x') + "     \n"));
}

// A line of a megabyte, plain or full of tabs, draws one message, not one per character past the limit.
TEST(SourceReaderTest, OverlongLineIsReportedOnce) {
    for (const std::string& line :
         {";" + std::string(1 << 20, 'x'), ";" + std::string(1 << 20, '\t') + "x"}) {
        RunResult run = assembleText("        nop\n" + line + "\n        nop\n");
        EXPECT_EQ(run.err, "t.asm(2) : error : Line 2' exceeds maximum line length\n");
        EXPECT_EQ(count(run.listing, "**** Error : Line 2' exceeds maximum line length\n"), 1u);
        EXPECT_LT(run.listing.size(), 4000u);
        EXPECT_TRUE(contains(run.listing, "Errors   = 1\n"));
    }
}

// A binary file is refused with one fatal error before any of its lines is read, as the source and as an
// include; up to 8 stray NUL bytes only end their lines.
TEST(SourceReaderTest, BinaryFileIsRefused) {
    std::mt19937 random(7);
    std::string binary;
    for (int i = 0; i < 40000; ++i) {
        binary.push_back(static_cast<char>(random() % 256));
    }
    RunResult source = assembleText(binary);
    EXPECT_EQ(source.status, 1);
    EXPECT_EQ(source.err, "(0) : error : 't.asm' is not a text file: it holds more than 8 NUL bytes.\n");
    EXPECT_LT(source.listing.size(), 200u);
    EXPECT_FALSE(source.romWritten);
    RunResult included =
        assembleText("        nop\n        include \"data.bin\"\n", {}, {{"data.bin", binary}});
    EXPECT_EQ(included.status, 1);
    EXPECT_EQ(included.err,
              "t.asm(2) : error : 'data.bin' is not a text file: it holds more than 8 NUL bytes.\n");
    std::string stray;
    for (int i = 0; i < 8; ++i) {
        stray += "        db " + std::to_string(i) + std::string(1, '\0') + " 9\n";
    }
    RunResult tolerated = assembleText(stray);
    EXPECT_EQ(tolerated.status, 0) << tolerated.err;
    EXPECT_EQ(romBytes(tolerated.rom), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(assembleText(stray + std::string(1, '\0')).status, 1);
}

// Of identical messages in a row ten are written; one line says how many more were left out, and the
// counts and the exit status still include them all.
TEST(DiagnosticsTest, RepeatedMessagesAreCapped) {
    auto repeated = [](int times, const std::string& line) {
        std::string source;
        for (int i = 0; i < times; ++i) {
            source += line;
        }
        return source;
    };
    struct Case {
        std::string source;
        std::size_t shown;
        std::string summary;
        int warnings;
    };
    const Case cases[] = {
        {repeated(10, "        bogus\n"), 10, "", 10},
        {repeated(11, "        bogus\n"), 10, "t.asm(11) : warning : Last message repeated 1 more time.\n",
         11},
        {repeated(25, "        bogus\n") + "        other\n", 10,
         "t.asm(25) : warning : Last message repeated 15 more times.\n"
         "t.asm(26) : warning : Illegal or unknown instruction 'other'.\n",
         26},
    };
    for (const Case& c : cases) {
        RunResult run = assembleText(c.source);
        EXPECT_EQ(count(run.err, "Illegal or unknown instruction 'bogus'."), c.shown);
        EXPECT_EQ(count(run.listing, "**** Warning : Illegal or unknown instruction 'bogus'."), c.shown);
        EXPECT_EQ(run.status, c.warnings);
        EXPECT_TRUE(contains(run.listing, "Warnings = " + std::to_string(c.warnings) + "\n"));
        if (c.summary.empty()) {
            EXPECT_FALSE(contains(run.err, "repeated"));
        } else {
            EXPECT_TRUE(contains(run.err, "t.asm(10) : warning : Illegal or unknown instruction 'bogus'.\n" +
                                              c.summary))
                << run.err;
            EXPECT_EQ(count(run.listing, "**** Warning : Last message repeated"), 1u);
        }
    }
    // Errors too: the listing line of each statement stays, only the message is left out.
    RunResult errors = assembleText(repeated(30, "        push b\n"));
    EXPECT_EQ(count(errors.err, "error : Illegal operand for 'PUSH/POP'"), 10u);
    EXPECT_TRUE(contains(errors.err, "t.asm(30) : error : Last message repeated 20 more times.\n"));
    EXPECT_TRUE(contains(errors.listing, "**** Error : Last message repeated 20 more times.\n"));
    EXPECT_EQ(count(errors.listing, "[05]         push b\n"), 30u);
    EXPECT_TRUE(contains(errors.listing, "Errors   = 30\n"));
}

TEST(SourceReaderTest, LineEndsBlanksAndStrayCharacters) {
    using namespace std::string_literals;
    RunResult run = assembleText("a:\r\n\x81mov\x90"
                                 "a,1\r\n   db 1\x00 2\n        @nop\n        db 'x\nlast: nop"s);
    EXPECT_TRUE(contains(run.listing, "0000            a:\n"));
    EXPECT_TRUE(contains(run.listing, "0000 19 01 [04] \x81mov\x90"
                                      "a,1\n"));
    EXPECT_TRUE(contains(run.listing, "0002 01    [00]    db 1\n"));
    EXPECT_TRUE(contains(run.err, "Expecting an AlphaNumeric or Operator: Found '@'"));
    EXPECT_TRUE(contains(run.err, "Expecting a character data type, missing closing '."));
    EXPECT_TRUE(contains(run.listing, "0004 20    [04] last: nop\n"));
}

TEST(SourceReaderTest, LabelsOnBareLinesAndInsideFalseBranches) {
    RunResult run =
        assembleText("        if 0\nx:      endif\n        db 1\n        endif\ny:\n        db 2\n");
    EXPECT_EQ(romBytes(run.rom), std::vector<int>{2});
    EXPECT_TRUE(contains(run.listing, "0000            y:\n"));
    RunResult local = assembleText(".early: nop\n        jmp .early\n");
    EXPECT_TRUE(contains(local.err, "Local labels can not be defined outside of a global label's scope!"));
    EXPECT_EQ(romBytes(local.rom), (std::vector<int>{0x20, 0x80, 0x00}));
}

TEST(RobustnessTest, ArbitraryBytesNeverCrash) {
    std::mt19937 random(12345);
    const std::string alphabet =
        "abcdefxmovadddbdwdsorgequifelsendifmacroendm[]+-*/<>()'\",;:$#.\\ \t\n0123456789hH";
    for (int round = 0; round < 200; ++round) {
        std::string source;
        std::size_t length = random() % 600;
        for (std::size_t i = 0; i < length; ++i)
            source.push_back(random() % 8 == 0 ? static_cast<char>(random() % 256)
                                               : alphabet[random() % alphabet.size()]);
        RunResult run = assembleText(source);
        EXPECT_TRUE(run.status >= 0 && run.status <= 255);
        if (run.romWritten) {
            EXPECT_FALSE(run.hex.empty());
        }
    }
}

} // namespace
} // namespace marlox::test
