// Macros: definition, substitution, local labels per expansion, forward references inside the body,
// argument rules, reserved names and the listing around an expansion.
#include <gtest/gtest.h>

#include "assembler_test_support.h"

namespace marlox::test {
namespace {

// Substring test only: the position and count of the part are not checked, so a message found once
// anywhere in the text passes.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each expansion gets its own suffix (#1, #2) on every label defined in the body, and references
// to those labels take the same suffix, so the two calls never clash.
TEST(MacrosTest, ExpansionListingAndLocalLabels) {
    // The body holds a blank line, and the second call pads its first argument with blanks. The
    // blank body line is listed with the definition but in neither expansion, and the argument
    // text '1 + 1 ' is pasted in as written, blanks included.
    RunResult run = assembleText("        macro wait p, q\n        jmp out\nloop:   add a,p ; add\n\n"
                                 "        jnz loop\nout:    mov x,q\n        endm\nstart:  wait 5, 7\n"
                                 "        wait  1 + 1 , 8\n");
    // Definition lines are listed at 0000 with no bytes. Instructions here are two bytes, so in
    // the first expansion out#1 lands at 0006 and jmp out#1 encodes 80 06. The second expansion
    // starts at 0008, which puts out#2 at 000E. The forward reference to out resolves inside the
    // body even though out follows the jump.
    std::vector<std::string> expected = {
        "0000                    macro wait p, q",
        "0000                    jmp out",
        "0000            loop:   add a,p ; add",
        "0000            ",
        "0000                    jnz loop",
        "0000            out:    mov x,q",
        "0000                    endm",
        "**** MACRO **** start:  wait 5, 7",
        "0000 80 06 [05]         jmp out#1:",
        "0002 01 05 [04] loop#1: add a,5 ; add",
        "0004 B0 02 [05]         jnz loop#1:",
        "0006 1C 07 [04] out#1:  mov x,7",
        "***END MACRO*** ",
        "**** MACRO ****         wait  1 + 1 , 8",
        "0008 80 0E [05]         jmp out#2:",
        "000A 01 02 [04] loop#2: add a,1 + 1  ; add",
        "000C B0 0A [05]         jnz loop#2:",
        "000E 1C 08 [04] out#2:  mov x,8",
        "***END MACRO*** ",
    };
    // The whole body of the listing must match, line by line and in order.
    EXPECT_EQ(bodyLines(run.listing), expected);
    EXPECT_EQ(run.status, 0) << run.err;
}

// The two calls of two pass too few and then too many arguments. Then two is defined again, push
// reuses a mnemonic, and one definition has no name. Each draws its own message and assembly goes
// on.
TEST(MacrosTest, ArgumentCountAndDefinitionProblems) {
    RunResult run =
        assembleText("        macro two a1, a2\n        db a1, a2\n        endm\n        two 1\n"
                     "        two 1, 2, 3\n        macro two x\n        endm\n        macro push v\n"
                     "        db v\n        endm\n        push 9\n        macro\n        endm\n");
    EXPECT_TRUE(contains(run.err, "Macro 'two' requires 2 parameters separated by a comma."));
    EXPECT_TRUE(
        contains(run.err, "Too many parameters. Macro 'two' requires 2 parameters separated by a comma."));
    EXPECT_TRUE(contains(run.err, "Macro - 'two' - already defined"));
    // Redefining a mnemonic draws a message, yet the final byte 9 in the ROM shows that push 9
    // still expands to db 9 rather than being assembled as the instruction.
    EXPECT_TRUE(contains(run.err, "Macro - 'push' - is re-defining a reserved mnemonic."));
    EXPECT_TRUE(contains(run.err, "Bad macro definition: Macro name not found."));
    // The bytes 1 and 2 are all that the two faulty calls of two add between them, and 9 comes
    // from the push macro.
    EXPECT_EQ(romBytes(run.rom), (std::vector<int>{1, 2, 9}));
}

// A second definition of a name is skipped, but listed line by line like the first; only a definition
// without a name leaves its body out of the listing.
TEST(MacrosTest, RepeatedDefinitionIsListedWhole) {
    // The second definition of m holds db 2 and the nameless one holds db 3; neither byte reaches
    // the ROM.
    RunResult run =
        assembleText("        macro m\n        db 1\n        endm\n        macro m\n        db 2\n"
                     "        endm\n        m\n        macro\n        db 3\n        endm\n");
    std::vector<std::string> expected = {
        "**** Warning : Macro - 'm' - already defined",
        "4.15:         macro m",
        "0000                    macro m",
        "0000                    db 1",
        "0000                    endm",
        "0000                    macro m",
        "0000                    db 2",
        "0000                    endm",
        "**** MACRO ****         m",
        "0000 01    [00]         db 1",
        "***END MACRO*** ",
        "0001                    macro",
        "**** Warning : Bad macro definition: Macro name not found.",
        "8.13:         macro",
    };
    EXPECT_EQ(bodyLines(run.listing), expected);
    // Only the first body of m is used, so the call emits 1 and never 2.
    EXPECT_EQ(romBytes(run.rom), std::vector<int>{1});
}

// A macro that invokes itself under an IF: after the inner expansion the outer one's local labels are
// still its own.
TEST(MacrosTest, LocalLabelsAfterANestedExpansionOfTheSameMacro) {
    // rec 1 calls rec 0 from inside its own body; rec 0's IF is false, so the recursion stops
    // after one level.
    RunResult run =
        assembleText("        macro rec n\ntop:    nop\n        if n\n        rec 0\n        endif\n"
                     "        jmp top\n        endm\n        rec 1\n        rec 0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // Suffixes follow the order in which expansions start: the outer rec 1 is #1, the inner rec 0
    // is #2 and the last call is #3. After the inner expansion ends, the outer jmp top still goes
    // to top#1 at 0000 (80 00), not to top#2 at 0001. IF and ENDIF lines are listed without an
    // address.
    EXPECT_TRUE(contains(run.listing, "**** MACRO ****         rec 1\n"
                                      "0000 20    [04] top#1:  nop\n"
                                      "                        if 1\n"
                                      "**** MACRO ****         rec 0\n"
                                      "0001 20    [04] top#2:  nop\n"
                                      "                        if 0\n"
                                      "                        endif\n"
                                      "0002 80 01 [05]         jmp top#2:\n"
                                      "***END MACRO*** \n"
                                      "                        endif\n"
                                      "0004 80 00 [05]         jmp top#1:\n"
                                      "***END MACRO*** \n"
                                      "**** MACRO ****         rec 0\n"
                                      "0006 20    [04] top#3:  nop\n"
                                      "                        if 0\n"
                                      "                        endif\n"
                                      "0007 80 06 [05]         jmp top#3:\n"
                                      "***END MACRO*** \n"))
        << run.listing;
}

// Two macros with a local label of the same name: each expansion jumps within itself. Names used by
// one macro only keep the count of that macro's expansions.
TEST(MacrosTest, LocalLabelsOfTheSameNameInTwoMacros) {
    // done is defined in both a and b, so their expansions share one count (a #1, b #2, a #3).
    // loop is used only in c, so it counts c's calls alone (#1, #2). inc a is one byte, which puts
    // done#2 at 0009 so that jz done#2 encodes A0 09.
    RunResult run =
        assembleText("        macro a\n        jz done\n        nop\ndone:   nop\n        endm\n"
                     "        macro b\n        jz done\n        inc a\ndone:   nop\n        endm\n"
                     "        macro c\nloop:   jnz loop\n        endm\n"
                     "        a\n        c\n        b\n        c\n        a\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // Reusing a local label name across macros must draw no message at all.
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(contains(run.listing, "**** MACRO ****         a\n"
                                      "0000 A0 03 [05]         jz done#1:\n"
                                      "0002 20    [04]         nop\n"
                                      "0003 20    [04] done#1: nop\n"
                                      "***END MACRO*** \n"
                                      "**** MACRO ****         c\n"
                                      "0004 B0 04 [05] loop#1: jnz loop#1:\n"
                                      "***END MACRO*** \n"
                                      "**** MACRO ****         b\n"
                                      "0006 A0 09 [05]         jz done#2:\n"
                                      "0008 21    [04]         inc a\n"
                                      "0009 20    [04] done#2: nop\n"
                                      "***END MACRO*** \n"
                                      "**** MACRO ****         c\n"
                                      "000A B0 0A [05] loop#2: jnz loop#2:\n"
                                      "***END MACRO*** \n"
                                      "**** MACRO ****         a\n"
                                      "000C A0 0F [05]         jz done#3:\n"
                                      "000E 20    [04]         nop\n"
                                      "000F 20    [04] done#3: nop\n"
                                      "***END MACRO*** \n"))
        << run.listing;
}

TEST(MacrosTest, InvocationAboveDefinitionAndMissingEndm) {
    RunResult early = assembleText("        later\n        macro later\n        nop\n        endm\n");
    // The definition follows the call, so the call is an error even though the macro exists by the
    // end of the file.
    EXPECT_TRUE(contains(early.err, "error : Macro 'later' is referenced before it is defined."));
    RunResult open = assembleText("        macro m\n        nop\n");
    // A definition still open at the end of the file is fatal: the status is 1.
    EXPECT_EQ(open.status, 1);
    EXPECT_TRUE(contains(open.err, "EOF Reached: 'ENDM' missing in 'm' macro definition."));
    RunResult nested = assembleText("        macro m\n        macro n\n        endm\n");
    // A MACRO line inside a definition ends the open definition of m with this message.
    EXPECT_TRUE(contains(nested.err, "New MACRO Reached: 'ENDM' missing in 'm' macro definition."));
}

// again calls itself with no condition, so only the fixed depth limit of 64 stops the expansion.
TEST(MacrosTest, SelfRecursionEndsWithAFatalError) {
    RunResult run =
        assembleText("        macro again\n        nop\n        again\n        endm\n        again\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "Macro 'again' expands deeper than 64 levels"));
    // The fatal error leaves no ROM file written.
    EXPECT_FALSE(run.romWritten);
}

// The argument is 130 characters, so the invocation line (140 characters) fits the line limit. The
// expanded line db p, p, however, becomes 8 + 3 + 130 + 2 + 130 = 273 characters, which is over
// 255.
TEST(MacrosTest, OverlongExpandedLineIsRefused) {
    RunResult run = assembleText("        macro m p\n        db p, p\n        endm\n        m " +
                                 std::string(130, '1') + "\n");
    EXPECT_TRUE(contains(run.err, "Expanded macro line exceeds 255 characters; line not assembled."));
    // The refused line counts as a failure, so the status is non-zero.
    EXPECT_NE(run.status, 0);
}

} // namespace
} // namespace marlox::test

namespace marlox::test {
namespace {

// Each macro m1..m20 calls the one below it twice, so m20 would expand to 2^20 NOP lines. Its
// nesting is only 21 levels deep, inside the 64-level depth limit, so only the expanded-line limit
// can stop it.
TEST(MacrosTest, RunawayExpansionStopsAtTheLineLimit) {
    // The source is held in memory under t.asm, the file runAssembler reads for the base name t.
    MemoryFileSystem files;
    std::string source = "        macro m0\n        nop\n        endm\n";
    for (int level = 1; level <= 20; ++level)
        source += "        macro m" + std::to_string(level) + "\n        m" + std::to_string(level - 1) +
                  "\n        m" + std::to_string(level - 1) + "\n        endm\n";
    files.files["t.asm"] = source + "        m20\n";
    std::ostringstream out;
    std::ostringstream err;
    RunLimits limits;
    // The limit is lowered to 1000 so the runaway is caught early; the expected message quotes
    // this number.
    limits.maxExpandedLines = 1000;
    EXPECT_EQ(runAssembler({"t"}, files, out, err, limits), 1);
    EXPECT_NE(err.str().find("Macro expansion exceeds 1000 lines in one pass: runaway macro expansion."),
              std::string::npos);
}

} // namespace
} // namespace marlox::test
