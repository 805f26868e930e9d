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
    EXPECT_EQ(count(longer.err, "error : Line 1' exceeds maximum line length"), 3u);
    EXPECT_TRUE(contains(longer.listing, "                ;" + std::string(254, 'x') + "\n"));
    EXPECT_EQ(romBytes(longer.rom), std::vector<int>{0x20});
    // A tab at column 250 fills to 255 characters and drops the rest of its blanks silently.
    RunResult tab = assembleText(";" + std::string(249, 'x') + "\t\n");
    EXPECT_EQ(tab.err, "");
    EXPECT_TRUE(contains(tab.listing, std::string(249, 'x') + "     \n"));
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
