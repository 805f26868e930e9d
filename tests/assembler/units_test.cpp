// Unit cases of the lexer, the expression evaluator, the number forms, the label table and buildLine.
#include <gtest/gtest.h>

#include <sstream>

#include "assembler/expression.h"
#include "assembler/session.h"

namespace marlox {
namespace {

// One parameterised case. The expected value is compared as a 32-bit signed integer, and the
// warning is matched as a substring of the error stream.
struct EvaluationCase {
    const char* text;
    std::int32_t value;
    bool resolved;
    const char* warning; // part of the error-stream text, or "" for none
};

// Test names show the source text, not the bytes of the case.
void PrintTo(const EvaluationCase& c, std::ostream* out) {
    *out << c.text;
}

class EvaluatorTest : public ::testing::TestWithParam<EvaluationCase> {};

// A fresh Session for each case means the error stream holds only what this one text produced.
// That lets an empty warning be checked as an exactly empty stream.
TEST_P(EvaluatorTest, ValueResolvedFlagAndWarning) {
    const EvaluationCase& c = GetParam();
    MemoryFileSystem files;
    std::ostringstream err;
    Session session(files, err);
    // Pass 2 makes names that stay unresolved report "Unable to resolve operand". In pass 1 a
    // forward reference stays silent, as the next test shows.
    session.pass = 2;
    session.diagnostics.reportFlag = true;
    session.source.files.push_back("e.asm");
    // This label's name is also a valid hex number. Because it is defined in pass 2, the text
    // "FFh" evaluates to the label's 0x1234 and warns about the redefinition.
    session.labels.defineOrFind("FFh", 1, 0x1234).definedPass2 = true;
    session.labels.defineOrFind("here", 1, 0x40);
    // With PC at 0x100, "$-1" traces to 0x100 - 1 = 0xFF.
    session.image.PC = 0x100;
    session.source.line.reset(c.text);
    Evaluation result = evaluate(session);
    EXPECT_EQ(result.value, c.value) << c.text;
    EXPECT_EQ(result.resolved, c.resolved) << c.text;
    if (*c.warning)
        EXPECT_NE(err.str().find(c.warning), std::string::npos) << c.text << " gave: " << err.str();
    else
        EXPECT_EQ(err.str(), "") << c.text;
}

// Traces: "10-4-3" = (10-4)-3 = 3 is left-associative. "8>>1&3" = 4&3 = 0. "<1234h+1" applies the
// high byte first, so 0x12+1 = 0x13. "99999999999" clamps to 2147483647, while "0FFFFFFFFh+1"
// wraps to 0. "1 << 33" gives 2, as a count of 1 would. "(1+2" closes silently, and "3 , 4" and "4
// ] 5" stop before the separator.
INSTANTIATE_TEST_SUITE_P(
    Expressions, EvaluatorTest,
    ::testing::Values(
        EvaluationCase{"2+3*4", 14, true, ""}, EvaluationCase{"(2+3)*4", 20, true, ""},
        EvaluationCase{"10-4-3", 3, true, ""}, EvaluationCase{"1<<4|1", 17, true, ""},
        EvaluationCase{"8>>1&3", 0, true, ""}, EvaluationCase{"-2*3", -6, true, ""},
        EvaluationCase{"2*-3", -6, true, ""}, EvaluationCase{"$-1", 0xFF, true, ""},
        EvaluationCase{"<1234h", 0x12, true, ""}, EvaluationCase{">1234h", 0x34, true, ""},
        EvaluationCase{"<1234h+1", 0x13, true, ""},
        EvaluationCase{"--5", -5, true, "Illegal expression, No value to negate."},
        EvaluationCase{"-~5", ~5, true, "Illegal expression, No value to negate."},
        EvaluationCase{"'A'", 0x41, true, ""}, EvaluationCase{"'AB'", 0x4142, true, ""},
        EvaluationCase{"'ABC'", 0x4142, true, "Character data type cannot exceed 2 characters: 'ABC'"},
        EvaluationCase{"'\\''", 0x27, true, ""}, EvaluationCase{"''", 0, true, ""},
        EvaluationCase{"0FFh", 255, true, ""}, EvaluationCase{"255", 255, true, ""},
        EvaluationCase{"255d", 255, true, ""}, EvaluationCase{"11111111b", 255, true, ""},
        EvaluationCase{"0x10", 0, false, "Unable to resolve operand '0x10'"},
        EvaluationCase{"12b", 0, false, "Unable to resolve operand '12b'"},
        EvaluationCase{"(1+2", 3, true, ""},
        EvaluationCase{"1+2)", 3, true, "Illegal expression, missing '('"},
        EvaluationCase{"1 2", 2, true, "Missing operator in expression. Last calculated value used."},
        EvaluationCase{"7/2", 3, true, ""}, EvaluationCase{"-7/2", -3, true, ""},
        EvaluationCase{"5/0", 0, true, "Divide by zero encountered. '5 / 0'."},
        EvaluationCase{"99999999999", 2147483647, true, ""}, EvaluationCase{"0FFFFFFFFh+1", 0, true, ""},
        EvaluationCase{"1 << 33", 2, true, ""},
        EvaluationCase{"(-2147483647-1)/-1", -2147483647 - 1, true, ""},
        EvaluationCase{"", 0, false, "Illegal Expression"},
        EvaluationCase{"*", 0, false, "Illegal Expression"},
        EvaluationCase{"1+", 1, true, "Two operands are required for addition."},
        EvaluationCase{"1|", 1, true, "Two operands are required for Bitwise OR."},
        EvaluationCase{"here: + 1", 0x41, true, ""},
        EvaluationCase{"FFh", 0x1234, true, "'FFh' has been redefined as a label = '1234'"},
        EvaluationCase{"nolabel", 0, false, "Unable to resolve operand 'nolabel'"},
        EvaluationCase{"3 , 4", 3, true, ""}, EvaluationCase{"4 ] 5", 4, true, ""}));

// No pass is set here. A label whose definedPass1 is false yields 0 and is unresolved with no
// message. The reader stops at the comma, so the next operand can still be read.
TEST(EvaluatorTest, ForwardReferenceInPassOneIsSilentAndUnresolved) {
    MemoryFileSystem files;
    std::ostringstream err;
    Session session(files, err);
    session.source.files.push_back("e.asm");
    Label& later = session.labels.defineOrFind("later", 1, 5);
    later.definedPass1 = false;
    session.source.line.reset("later+1, 2");
    Evaluation result = evaluate(session);
    EXPECT_FALSE(result.resolved);
    EXPECT_EQ(result.value, 0);
    EXPECT_EQ(session.source.line.peek(), ',');
    EXPECT_EQ(err.str(), "");
}

// The cases show the accepted forms. A suffix of h, b or d (any case) or none selects the base.
// "0D" is decimal zero, not hex. "1Fb" is rejected rather than read as hex, and a bare suffix has
// no digits.
TEST(NumberFormsTest, SuffixesAndRejections) {
    EXPECT_EQ(parseNumber("10"), 10);
    EXPECT_EQ(parseNumber("10h"), 16);
    EXPECT_EQ(parseNumber("AH"), 10);
    EXPECT_EQ(parseNumber("101b"), 5);
    EXPECT_EQ(parseNumber("0D"), 0);
    EXPECT_EQ(parseNumber("19d"), 19);
    EXPECT_FALSE(parseNumber("h"));
    EXPECT_FALSE(parseNumber("1G"));
    EXPECT_FALSE(parseNumber("xyz"));
    EXPECT_FALSE(parseNumber("1Fb"));
}

// "<<" is one token, while "< <" gives two. A quoted string keeps its blank. The byte 0x90 yields
// no token, and ';' ends the line's tokens.
TEST(LexerTest, TokensKeywordsAndBlanks) {
    MemoryFileSystem files;
    std::ostringstream err;
    Session session(files, err);
    Lexer& lexer = session.lexer;
    session.source.line.reset("a<<b < <c \"str ing\" 'x' \x90 $[],; comment");
    std::vector<std::string> tokens;
    while (!session.source.line.atEnd())
        tokens.emplace_back(lexer.readToken(true));
    std::vector<std::string> expected = {"a",           "<<",  "b", "<", "<", "c",
                                         "\"str ing\"", "'x'", "$", "[", "]", ","};
    EXPECT_EQ(tokens, expected);

    session.source.line.reset("MOVe a , X");
    // Strict fails because "MOVe" goes on with a word character. None matches case-insensitively
    // and stops before the 'e'.
    EXPECT_FALSE(lexer.matchKeyword("mov", Delimiter::Strict));
    EXPECT_TRUE(lexer.matchKeyword("mov", Delimiter::None));
    EXPECT_EQ(session.source.line.peek(), 'e');
    session.source.line.reset("a , X");
    // Blanks and case are ignored around the separator. A match consumes the whole text.
    EXPECT_TRUE(lexer.matchWordCharWord("a", ',', "x"));
    EXPECT_TRUE(session.source.line.atEnd());
    session.source.line.reset("a , y");
    EXPECT_FALSE(lexer.matchWordCharWord("a", ',', "x"));
    // A failed match puts the position back where it started.
    EXPECT_EQ(session.source.line.pos, 0u);
    // "//" counts as a comment start as well as ';'.
    session.source.line.reset("   // only a comment");
    EXPECT_TRUE(lexer.atCommentOrEnd());
}

// "loop" and "Loop" are separate labels. Each ".next" is scoped to the label before it. The
// listing is sorted by byte value: 'L' (0x4C) < '_' (0x5F) < 'l' (0x6C).
TEST(LabelTableTest, ByteOrderScopesAndReferenceTable) {
    MemoryFileSystem files;
    std::ostringstream err;
    Session session(files, err);
    LabelTable& labels = session.labels;
    labels.defineOrFind("loop", 1, 1);
    labels.defineOrFind(".next", 1, 2);
    labels.defineOrFind("Loop", 1, 0x12345);
    labels.defineOrFind(".next", 1, 3);
    labels.defineOrFind("_x", 1, 4).mark = '=';
    // In pass 2, defineOrFind with value 0 keeps the pass-1 values: ".next" still reads 2 and 3,
    // and loop is listed as 1H. It also sets the scope that ".next" resolves in.
    labels.startPass();
    labels.defineOrFind("loop", 2, 0);
    EXPECT_EQ(labels.lookUp(".next")->value, 2);
    labels.defineOrFind("Loop", 2, 0);
    EXPECT_EQ(labels.lookUp(".next")->value, 3);
    std::string listing;
    {
        MemoryFileSystem out;
        Listing writer(out.create("l"));
        labels.writeReferenceTable(writer);
        writer.commit();
        listing = out.files["l"];
    }
    // 0x12345 is listed as 2345H, showing only the low four hex digits. The '=' mark follows the
    // H, and local labels do not appear in the table.
    EXPECT_EQ(listing, "\n ************ SYMBOLIC REFERENCE TABLE ************\n"
                       "\n Value  Label                                # Uses"
                       "\n -----  ------------------------------------ ------"
                       "\n 2345H  Loop                                      0"
                       "\n    4H= _x                                        0"
                       "\n    1H  loop                                      0\n");
}

// The label piece "lp" gains the invocation number 12, and parameter "p" becomes its argument. The
// trailing text is appended unchanged.
TEST(MacroBuildLineTest, SpacingFollowsSubstitutedLabels) {
    MemoryFileSystem files;
    std::ostringstream err;
    Session session(files, err);
    MacroTable& table = session.macros;
    Macro& macro = table.create("m");
    table.newMacParam(&macro, "p");
    macro.parameters[0].argument = "LONGARG";
    macro.invocation = 12;
    table.newMacLine(&macro, "lp", PieceKind::Label, "");
    MacroLine& line = macro.body.back();
    line.pieces.push_back({"      ", "add", PieceKind::Operation});
    line.pieces.push_back({" ", "a", PieceKind::Name});
    line.pieces.push_back({"", ",", PieceKind::Operator});
    line.pieces.push_back({"", "p", PieceKind::Parameter});
    line.trailing = "  ; c";
    // "lp:" became "lp#12:" (3 more characters): the blanks after it shrink by 3.
    EXPECT_EQ(table.buildLine(&line, &macro), "lp#12:   add a,LONGARG  ; c");

    // "p:" becomes "LONGARG:", a surplus of 6 characters. Shrinking the 6 blanks by 6 would leave
    // none, so one blank is kept.
    MacroLine exact;
    exact.pieces.push_back({"", "p", PieceKind::Label});
    exact.pieces.push_back({"      ", "nop", PieceKind::Operation});
    // A label piece named like a parameter takes the argument; 6 blanks for a surplus of 6 keep one.
    EXPECT_EQ(table.buildLine(&exact, &macro), "LONGARG: nop");
}

} // namespace
} // namespace marlox
