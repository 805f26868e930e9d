// Directives, define symbols and conditional assembly, each on a small fixture with its listing lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "assembler_test_support.h"

namespace marlox::test {
namespace {

// True when part occurs anywhere in text.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// size refers to later, which is defined one line down, so pass 1 warns and pass 2 still resolves
// it. size = later + 2 = 0 + 2, which gives the operand byte 02 and the symbol value 2H. In the
// listing, = marks an EQU value and + a data-segment address. cseg resumes at 0001, right after
// the one-byte nop.
TEST(DirectivesTest, EquForwardReferenceAndMarks) {
    RunResult run =
        assembleText("size:   equ later+2\nlater:  nop\n        dseg\nbuf:    blkb 2\n        cseg\n"
                     "        mov a,size\n        mov a,[buf]\n");
    std::vector<std::string> expected = {
        "0002=           size:   equ later+2", "0000 20    [04] later:  nop",
        "0000+                   dseg",        "0000+           buf:    blkb 2",
        "0001                    cseg",        "0001 19 02 [04]         mov a,size",
        "0003 1A 00 [05]         mov a,[buf]"};
    // The pass-1 warning stands above the pass-2 lines.
    std::vector<std::string> body = bodyLines(run.listing);
    // The warning and at least one more line must exist before body[0] and body.begin() + 1 are
    // used.
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body[0], "**** Warning : Label 'size' undefined after first pass.");
    EXPECT_EQ(std::vector<std::string>(body.begin() + 1, body.end()), expected);
    // Symbol table lines: the value with H and the same = or + mark, then the name and a count.
    EXPECT_TRUE(contains(run.listing, "\n    2H= size                                      1"));
    EXPECT_TRUE(contains(run.listing, "\n    0H+ buf                                       1"));
    EXPECT_TRUE(contains(run.listing, "\n    0H  later                                     1"));
}

TEST(DirectivesTest, OrgRules) {
    // The repeated org 10h is accepted because it does not move backwards. org 5 is refused as a
    // decrement and org 800h as out of range, so the last listed location is still 0010.
    RunResult run = assembleText("        org 10h\n        org 10h\n        org 5\n        org 800h\n");
    EXPECT_TRUE(contains(run.err, "error : ORG attempts to decrement PC address"));
    EXPECT_TRUE(contains(run.err, "error : ROM address out of range, '0800h' >= 0800h, pc not changed."));
    EXPECT_TRUE(contains(run.listing, "0010                    org 800h"));

    // -e turns the 800h range error into a warning and moves the location anyway.
    RunResult relaxed = assembleText("        org 800h\n", {"-e"});
    EXPECT_TRUE(contains(relaxed.err, "warning : ROM address out of range, '0800h' >= 0800h\n"));
    EXPECT_TRUE(contains(relaxed.listing, "0800                    org 800h"));
    // Beyond the 8K image even -e keeps the location.
    RunResult beyond = assembleText("        org 2000h\n        nop\n", {"-e"});
    EXPECT_TRUE(contains(beyond.err, "'2000h' >= 2000h, pc not changed."));

    // ORG needs its value in pass 1, so a label defined further down cannot be used.
    RunResult forward = assembleText("        org there\nthere:  nop\n");
    EXPECT_TRUE(contains(forward.err, "Unable to resolve ORG in first pass"));

    // In the data segment, 90h is refused as beyond RAM while 7Fh is accepted. The label on that
    // org takes 7Fh with the + data mark.
    RunResult data = assembleText("        dseg\n        org 90h\nx:      org 7Fh\n");
    EXPECT_TRUE(contains(data.err, "ORG attempts to address nonexistent RAM address: 90h"));
    EXPECT_TRUE(contains(data.listing, "007F+           x:      org 7Fh"));
    EXPECT_TRUE(contains(data.listing, "   7FH+ x"));
}

TEST(DirectivesTest, DataDirectives) {
    // Bytes keep their low eight bits: -128 lists as 80, and 256 lists as 00 after a warning. dw
    // puts the high byte first (12 34) and dwl the low byte first (34 12). 10000h keeps 00 00
    // after its warning.
    RunResult run =
        assembleText("d:      db 255, -128, 256\n        dw 1234h\n        dwl 1234h\n        dw 0FFFFh\n"
                     "        dw 10000h\n        db\n");
    std::vector<std::string> expected = {"0000 FF    [00] d:      db 255, -128, 256",
                                         "0001 80    [00] ",
                                         "**** Warning : '100h' is larger than a byte.",
                                         "0002 00    [00] ",
                                         "0003 12 34 [00]         dw 1234h",
                                         "0005 34 12 [00]         dwl 1234h",
                                         "0007 FF FF [00]         dw 0FFFFh",
                                         "**** Warning : '10000h' is larger than a word (16bits)",
                                         "0009 00 00 [00]         dw 10000h"};
    EXPECT_EQ(bodyLines(run.listing), expected);
    // Only warnings show in this listing, and the expected status is 2.
    EXPECT_EQ(run.status, 2);
}

TEST(DirectivesTest, TextDirectives) {
    // ds stores the characters with no terminator, while dsu follows each character with 00, so
    // "AB" gives 41 00 42 00. The empty ds lists 00 yet does not move the location, since dsu also
    // starts at 0001. The escaped quote is stored as 22.
    RunResult run = assembleText("        ds \"A\"\n        ds \"\"\n        dsu \"AB\"\n"
                                 "        ds \"a\\\"b\"\nafter:  nop\n"
                                 "        ds \"0123456789012345678901234567890\"\n");
    std::vector<std::string> expected = {
        "0000 41                 ds \"A\"",
        "0001 00                 ds \"\"",
        "0001 41 00 ...          dsu \"AB\"",
        "     42 00 ",
        "0005 61 22 ...          ds \"a\\\"b\"",
        "     62 ",
        "0008 20    [04] after:  nop",
        "0009 30 31 ...          ds \"0123456789012345678901234567890\"",
        "     32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 ",
        "     37 38 39 30 ",
    };
    // The first listing line shows two bytes and ..., and the rest follow 25 to a line. The
    // 31-character string thus splits as 2 + 25 + 4.
    EXPECT_EQ(bodyLines(run.listing), expected);
    // The last string starts at 0009h and takes 31 bytes, so the image ends at 9 + 31 = 40 = 28h.
    EXPECT_EQ(romBytes(run.rom).size(), 0x28u);
}

TEST(DirectivesTest, BlockAllocationAndSegments) {
    // blkb 4 at 7Eh would run past 7Fh, so it is refused and w stays at 7EH. blkw 1 then moves the
    // counter to 80h. save keeps 80h, and restore brings it back over the org 10h, so here lands
    // at 80H. Only one save was made, so the second restore finds the stack empty.
    RunResult run =
        assembleText("        dseg\n        org 7Eh\nbig:    blkb 4\nw:      blkw 1\n"
                     "        dseg save\n        org 10h\n        dseg restore\nhere:   blkb 1\n"
                     "        dseg restore\n        cseg\n        blkb 1\n        dseg\n        nop\n");
    EXPECT_TRUE(contains(run.err, "BLKB attempted to allocate RAM nonexistent at, '80h'"));
    EXPECT_TRUE(contains(run.listing, "   7EH+ w "));
    EXPECT_TRUE(contains(run.listing, "   80H  here "));
    EXPECT_TRUE(contains(run.err, "DSEG RESTORE stack underflow.  DSEG counter not restored."));
    EXPECT_TRUE(contains(run.err, "Attempt to allocate RAM in CSEG"));
    EXPECT_TRUE(contains(run.err, "Invalid instruction in DSEG, using last known CSEG"));
    // Two bytes used, matching the one word that w takes.
    EXPECT_TRUE(contains(run.listing, "RAM Used = 2(+)  RAM Available = 126"));

    // The BLKB size, like ORG, must be known in pass 1.
    RunResult forward = assembleText("        dseg\n        blkb n\nn:      equ 1\n");
    EXPECT_TRUE(contains(forward.err, "BLKB allocation size undefined after first pass"));
}

TEST(DirectivesTest, FillromErrorXpageAndCpu) {
    // Only nop is code, at 0000, and fillrom pads the rest of the image with AAh. The first error
    // operand is a string whose \n stays as two characters. The bare error gives the message with
    // no text.
    RunResult run = assembleText(
        "        fillrom 0AAh\n        error \"stop \\n here\"\n        error\n        cpu 89602\n"
        "        cpu 12345\n        nop\n");
    EXPECT_TRUE(contains(run.err, "error : ERROR DIRECTIVE : stop \\n here"));
    EXPECT_TRUE(contains(run.err, "warning : Missing '\"' to string"));
    EXPECT_TRUE(contains(run.err, "error : ERROR DIRECTIVE\n"));
    // The unknown product is reported, and the listing still names 89602 from the earlier cpu
    // line.
    EXPECT_TRUE(contains(run.err, "Product ID '12345'is unknown!"));
    EXPECT_TRUE(contains(run.listing, "Product: 89602, CPU Family=B, RAM=256 bytes, ROM=6144 bytes"));
    // The 6144-byte ROM of 89602 gives 6144 / 8 = 768 ROM file lines and 6144 / 32 = 192 HEX
    // records, plus one more.
    EXPECT_EQ(splitLines(run.rom).size(), 6144u / 8);
    EXPECT_EQ(readHexFile(run.hex).size(), 6144u / 32 + 1);
    EXPECT_EQ(romBytes(run.rom)[1], 0xAA);
    RunResult missing = assembleText("        fillrom\n");
    EXPECT_TRUE(contains(missing.err, "FILLROM requires an operand."));
}

TEST(ConditionalsTest, BranchesDefinesAndNesting) {
    // ifdef later fails because later is defined only further down, so db 2 is kept and an error
    // follows. TRUE counts as defined, giving 3. Under if 0, the inner if block and db 6 are
    // skipped. The first else turns on db 7, and the second turns it off again, dropping db 8.
    // acpu is not defined, giving 9.
    RunResult run =
        assembleText("        ifdef later\n        db 1\n        else\n        db 2\n        endif\n"
                     "        define later\n        ifdef TRUE\n        db 3\n        endif\n"
                     "        if 0\n        if 1\n        db 4\n        else\n        db 5\n        endif\n"
                     "x:      endif\n        db 6\n        else\n        db 7\n        else\n        db 8\n"
                     "        endif\n        ifndef acpu\n        db 9\n        endif\n");
    EXPECT_EQ(romBytes(run.rom), (std::vector<int>{2, 3, 7, 9}));
    EXPECT_TRUE(
        contains(run.err, "Symbol later defined after previous reference in an IFDEF/IFNDEF directive"));

    // The if 1 is never closed, which brings the Missing ENDIF error at the end.
    RunResult errors = assembleText("        else\n        endif\n        if 1\n        define\n");
    EXPECT_TRUE(contains(errors.err, "ELSE Directive without an IF"));
    EXPECT_TRUE(contains(errors.err, "ENDIF Directive without an IF"));
    EXPECT_TRUE(contains(errors.err, "Missing token to define"));
    EXPECT_TRUE(contains(errors.err, "Missing ENDIF Directive"));

    RunResult forward = assembleText("        if later\n        endif\nlater:  equ 1\n");
    EXPECT_TRUE(
        contains(forward.err, "Conditional assembly expression must be resolved without forward reference."));

    // -dfast satisfies ifdef FAST despite the different case, and -p86801 makes the product number
    // itself a defined name.
    RunResult defines =
        assembleText("        ifdef FAST\n        db 1\n        endif\n        ifdef 86801\n        db 2\n"
                     "        endif\n",
                     {"-dfast", "-p86801"});
    EXPECT_EQ(romBytes(defines.rom), (std::vector<int>{1, 2}));
}

// An IF on a label defined further down takes another branch in pass 2 than in pass 1; a label that pass
// 2 then finds elsewhere is a phase error, named at its line (in code and in data). Constants (EQU) and
// labels defined twice at the same places in both passes are no phase error.
TEST(ConditionalsTest, LabelMovedBetweenPassesIsAPhaseError) {
    // A source together with the exact phase-error lines expected from it, in order; an empty text
    // means none.
    struct Case {
        std::string source;
        std::string messages;
    };
    // First case: in pass 1, later is undefined and the two nops are skipped, so target sits at
    // 0002h after jmp. In pass 2, later is 1, the nops are kept and target moves to 0004h. The
    // data case moves second and .local by first's two bytes. The third case repeats x at the same
    // place in both passes and expects no phase line.
    const Case cases[] = {
        {"        jmp target\n        if later\n        nop\n        nop\n        endif\ntarget: nop\n"
         "later:  equ 1\n",
         "t.asm(6) : error : Phase error: label 'target' is at 0004h, but was at 0002h in pass 1.\n"},
        {"        dseg\n        if later\nfirst:  blkb 2\n        endif\nsecond: blkb 1\n.local: blkb 1\n"
         "later:  equ 1\n",
         "t.asm(5) : error : Phase error: label 'second' is at 0002h, but was at 0000h in pass 1.\n"
         "t.asm(6) : error : Phase error: label '.local' is at 0003h, but was at 0001h in pass 1.\n"},
        {"x:      nop\n        jmp x\nx:      nop\n        if early\n        nop\n        endif\n"
         "y:      nop\nearly:  equ 0\n",
         ""},
    };
    for (const Case& c : cases) {
        RunResult run = assembleText(c.source);
        std::string phase;
        // Only Phase error lines are compared, so other messages from the same source do not
        // affect the result.
        for (const std::string& line : splitLines(run.err)) {
            if (contains(line, "Phase error")) {
                phase += line + "\n";
            }
        }
        EXPECT_EQ(phase, c.messages) << c.source;
    }
    RunResult code = assembleText(cases[0].source);
    EXPECT_EQ(code.status, 1);
    // The error stands in the listing directly above the line of the moved label.
    EXPECT_TRUE(contains(code.listing,
                         "**** Error : Phase error: label 'target' is at 0004h, but was at 0002h in "
                         "pass 1.\n0004 20    [04] target: nop\n"));
}

TEST(ConditionalsTest, NestingBeyondTheStackIsRefused) {
    // 31 nested ifs fit. Wrapping them in one more makes 32, which is refused, and no ROM file is
    // written.
    std::string source;
    for (int i = 0; i < 31; ++i)
        source += "        if 1\n";
    for (int i = 0; i < 31; ++i)
        source += "        endif\n";
    RunResult fits = assembleText(source);
    EXPECT_EQ(fits.status, 0) << fits.err;
    RunResult deeper = assembleText("        if 1\n" + source + "        endif\n");
    EXPECT_EQ(deeper.status, 1);
    EXPECT_TRUE(contains(deeper.err, "Conditional assembly nested deeper than 31 levels."));
    EXPECT_FALSE(deeper.romWritten);
}

TEST(DirectivesTest, IncludeReadsInPlaceWithItsOwnName) {
    // The include line leaves no trace in the listing. A message from the included file carries
    // that file's name and its own line number.
    RunResult run = assembleText("        db 1\n        include \"inc.asm\"\n        db 3\n", {},
                                 {{"inc.asm", "        db 2\n        bogus\n"}});
    EXPECT_EQ(romBytes(run.rom), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(contains(run.err, "inc.asm(2) : warning : Illegal or unknown instruction 'bogus'."));
    EXPECT_FALSE(contains(run.listing, "include"));

    RunResult missing = assembleText("        include \"none.asm\"\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "\nError : Unable to open 'none.asm'\n"));

    // t.asm including itself is refused rather than followed.
    RunResult recursive = assembleText("        include \"t.asm\"\n        include \"t.asm\"\n");
    EXPECT_EQ(recursive.status, 1);
    EXPECT_TRUE(contains(recursive.err, "recursive include refused"));
}

// A chain of includes: the source and 255 nested files assemble; one more is a fatal error, not a
// silent drop of everything below it.
TEST(DirectivesTest, IncludeNestingBeyondTheLimitIsFatal) {
    // chain(n) builds the main source plus the n - 1 files i1.asm to i(n-1).asm. Each includes the
    // next, and only the last holds db 7; chain(1) is db 7 in the main source alone.
    auto chain = [](int files) {
        std::map<std::string, std::string> included;
        for (int i = 1; i < files; ++i) {
            const bool last = i + 1 == files;
            included["i" + std::to_string(i) + ".asm"] =
                last ? "        db 7\n" : "        include \"i" + std::to_string(i + 1) + ".asm\"\n";
        }
        return assembleText(files > 1 ? "        include \"i1.asm\"\n" : "        db 7\n", {}, included);
    };
    // 256 sources in all: t.asm plus i1 to i255.
    RunResult fits = chain(256);
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(romBytes(fits.rom), std::vector<int>{7});
    RunResult deeper = chain(257);
    EXPECT_EQ(deeper.status, 1);
    EXPECT_EQ(deeper.err, "i255.asm(1) : error : INCLUDE of 'i256.asm' nested deeper than 256 levels.\n");
    EXPECT_TRUE(contains(deeper.listing, "**** Error : INCLUDE of 'i256.asm' nested deeper than 256 levels.\n"
                                         "1.26:         include \"i256.asm\"\n"));
    EXPECT_EQ(deeper.out, "MARLOX Version 2.04\nFor A and B series USB Microcontrollers\n");
    // The error is fatal, so neither image file is written.
    EXPECT_FALSE(deeper.romWritten);
    EXPECT_FALSE(deeper.hexWritten);
}

} // namespace
} // namespace marlox::test

namespace marlox::test {
namespace {

// On disk, an included name is resolved against the working directory and messages carry the full path.
TEST(DirectivesTest, IncludeFromDiskNamesTheFullPath) {
    namespace fs = std::filesystem;
    // The process id keeps this folder apart from other runs, and remove_all first clears any
    // folder already at that path.
    fs::path work = fs::temp_directory_path() / ("marlox-include-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "lib");
    std::ofstream(work / "main.asm") << "        include \"lib/part.asm\"\n";
    std::ofstream(work / "lib" / "part.asm") << "        nop\n        bogus\n";
    fs::path previous = fs::current_path();
    // The relative include is resolved against the working directory, so it is moved into work and
    // put back before the checks.
    fs::current_path(work);
    DiskFileSystem files;
    std::ostringstream out;
    std::ostringstream err;
    int status = runAssembler({"main.asm"}, files, out, err);
    fs::current_path(previous);
    EXPECT_EQ(status, 1);
    // The message names the included file by the full path built here from work.
    EXPECT_EQ(err.str(), (work / "lib" / "part.asm").string() +
                             "(2) : warning : Illegal or unknown instruction 'bogus'.\n");
    std::ifstream rom(work / "main.rom");
    std::string line;
    std::getline(rom, line);
    // The first ROM line holds only the nop byte 20; bogus adds no byte.
    EXPECT_EQ(line, "20 ");
    fs::remove_all(work);
}

} // namespace
} // namespace marlox::test
