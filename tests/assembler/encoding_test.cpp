// Instruction encoding: every mnemonic and operand form with its bytes and cycles, operand checks,
// family rules, 4K-block rules and the page-end rule, each checked on the exact listing line.
#include <gtest/gtest.h>

#include "assembler_test_support.h"

namespace marlox::test {
namespace {

// One source line assembled under one product (passed as "-p" + product). The expected bytes are
// uppercase hex pairs separated by single spaces, and the cycles appear in the listing as two
// digits.
struct EncodingCase {
    const char* product;
    const char* text;
    const char* bytes; // "40" or "19 05"
    int cycles;
    const char* message; // part of the error stream, or "" when the line must be clean
};

// Test names show the source text, not the bytes of the case.
void PrintTo(const EncodingCase& c, std::ostream* out) {
    *out << c.text;
}

class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

// Each line is indented 8 spaces so its first word is read as a mnemonic, not a label. The last
// listing body line must match exactly, the error stream must match the expected message, and the
// ROM must hold the same bytes.
TEST_P(EncodingTest, ListingLineBytesAndMessages) {
    const EncodingCase& c = GetParam();
    RunResult run = assembleText(std::string("        ") + c.text + "\n", {std::string("-p") + c.product});
    std::vector<std::string> body = bodyLines(run.listing);
    ASSERT_FALSE(body.empty());
    char prefix[32];
    std::string bytes = c.bytes;
    // The bytes are left-justified in 5 columns: "19 05" fills them and "40" becomes "40   ". The
    // cycles are zero-padded, e.g. 4 becomes "[04]". The 9 spaces that follow are one separator
    // plus the 8-space indent of the source line.
    std::snprintf(prefix, sizeof prefix, "0000 %-5s [%02d]", bytes.c_str(), c.cycles);
    EXPECT_EQ(body.back(), std::string(prefix) + "         " + c.text) << run.listing;
    // An empty message means the error stream must be entirely empty, not just free of one text.
    if (*c.message)
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.text << ": " << run.err;
    else
        EXPECT_EQ(run.err, "") << c.text;
    // The ROM file carries the same bytes.
    std::vector<int> rom = romBytes(run.rom);
    // The ROM bytes are rebuilt in the same spaced format as the expected bytes. Lines with errors
    // still emit placeholder bytes, e.g. "add 5" gives "01 00", so the ROM must carry those too.
    std::string romText;
    for (int b : rom) {
        char digits[4];
        // digits holds at most " XX" plus the terminator. The first byte has no leading space.
        std::snprintf(digits, sizeof digits, romText.empty() ? "%02X" : " %02X", b);
        romText += digits;
    }
    EXPECT_EQ(romText, bytes) << c.text;
}

// Most cases use product 89601. 86801 and 89603 appear where a family, product or address range
// changes the result, e.g. "ipret 3" is clean on 86801 but illegal on 89601. Bad operands still
// produce placeholder bytes: "add a,-1" is accepted as FF, while "add a,256" is flagged and
// emitted as 00. "mov q" emits 00 with 0 cycles. A ';' comment after the operands is ignored, but
// a stray second number is an error or a warning, depending on the form.
INSTANTIATE_TEST_SUITE_P(
    AllForms, EncodingTest,
    ::testing::Values(
        EncodingCase{"89601", "halt", "00", 7, ""}, EncodingCase{"89601", "add a,5", "01 05", 4, ""},
        EncodingCase{"89601", "add a,[10h]", "02 10", 6, ""},
        EncodingCase{"89601", "add a,[x+3]", "03 03", 7, ""},
        EncodingCase{"89601", "adc a,1", "04 01", 4, ""}, EncodingCase{"89601", "adc A,[1]", "05 01", 6, ""},
        EncodingCase{"89601", "adc a,[X + 1]", "06 01", 7, ""},
        EncodingCase{"89601", "sub a,1", "07 01", 4, ""}, EncodingCase{"89601", "sub a,[1]", "08 01", 6, ""},
        EncodingCase{"89601", "sub a,[x+1]", "09 01", 7, ""},
        EncodingCase{"89601", "sbb a,1", "0A 01", 4, ""}, EncodingCase{"89601", "sbb a,[1]", "0B 01", 6, ""},
        EncodingCase{"89601", "sbb a,[x+1]", "0C 01", 7, ""}, EncodingCase{"89601", "or a,1", "0D 01", 4, ""},
        EncodingCase{"89601", "or a,[1]", "0E 01", 6, ""},
        EncodingCase{"89601", "or a,[x+1]", "0F 01", 7, ""}, EncodingCase{"89601", "and a,1", "10 01", 4, ""},
        EncodingCase{"89601", "and a,[1]", "11 01", 6, ""},
        EncodingCase{"89601", "and a,[x+1]", "12 01", 7, ""},
        EncodingCase{"89601", "xor a,1", "13 01", 4, ""}, EncodingCase{"89601", "xor a,[1]", "14 01", 6, ""},
        EncodingCase{"89601", "xor a,[x+1]", "15 01", 7, ""},
        EncodingCase{"89601", "cmp a,1", "16 01", 5, ""}, EncodingCase{"89601", "cmp a,[1]", "17 01", 7, ""},
        EncodingCase{"89601", "cmp a,[x+1]", "18 01", 8, ""},
        EncodingCase{"89601", "mov a,1", "19 01", 4, ""}, EncodingCase{"89601", "mov a,[1]", "1A 01", 5, ""},
        EncodingCase{"89601", "mov a,[x+1]", "1B 01", 6, ""},
        EncodingCase{"89601", "mov x,1", "1C 01", 4, ""}, EncodingCase{"89601", "mov x,[1]", "1D 01", 5, ""},
        EncodingCase{"86801", "ipret 3", "1E 03", 13, ""}, EncodingCase{"89601", "xpage", "1F", 4, ""},
        EncodingCase{"89601", "nop", "20", 4, ""}, EncodingCase{"89601", "inc a", "21", 4, ""},
        EncodingCase{"89601", "inc x", "22", 4, ""}, EncodingCase{"89601", "inc [5]", "23 05", 7, ""},
        EncodingCase{"89601", "inc [x+5]", "24 05", 8, ""}, EncodingCase{"89601", "dec a", "25", 4, ""},
        EncodingCase{"89601", "dec x", "26", 4, ""}, EncodingCase{"89601", "dec [5]", "27 05", 7, ""},
        EncodingCase{"89601", "dec [x+5]", "28 05", 8, ""}, EncodingCase{"89601", "iord 12h", "29 12", 5, ""},
        EncodingCase{"89601", "iowr 12h", "2A 12", 5, ""}, EncodingCase{"89601", "pop a", "2B", 4, ""},
        EncodingCase{"89601", "pop x", "2C", 4, ""}, EncodingCase{"89601", "push a", "2D", 5, ""},
        EncodingCase{"89601", "push x", "2E", 5, ""}, EncodingCase{"89601", "swap a , x", "2F", 5, ""},
        EncodingCase{"89601", "swap a,dsp", "30", 5, ""}, EncodingCase{"89601", "mov [7],a", "31 07", 5, ""},
        EncodingCase{"89601", "mov [x+7],a", "32 07", 6, ""},
        EncodingCase{"89601", "mov [x],a", "32 00", 6, ""}, EncodingCase{"89601", "or [7],a", "33 07", 7, ""},
        EncodingCase{"89601", "or [x+7],a", "34 07", 8, ""},
        EncodingCase{"89601", "and [7],a", "35 07", 7, ""},
        EncodingCase{"89601", "and [x+7],a", "36 07", 8, ""},
        EncodingCase{"89601", "xor [7],a", "37 07", 7, ""},
        EncodingCase{"89601", "xor [x+7],a", "38 07", 8, ""},
        EncodingCase{"89601", "iowx [x+4]", "39 04", 6, ""}, EncodingCase{"89601", "cpl", "3A", 4, ""},
        EncodingCase{"89601", "asl a", "3B", 4, ""}, EncodingCase{"89601", "asr", "3C", 4, ""},
        EncodingCase{"89601", "rlc", "3D", 4, ""}, EncodingCase{"89601", "rrc a", "3E", 4, ""},
        EncodingCase{"89601", "ret", "3F", 8, ""}, EncodingCase{"89601", "mov a,x", "40", 4, ""},
        EncodingCase{"89601", "mov x,a", "41", 4, ""}, EncodingCase{"89603", "call 1800h", "58 00", 10, ""},
        EncodingCase{"89601", "mov psp,a", "60", 4, ""}, EncodingCase{"89601", "swap a,psp", "60", 5, ""},
        EncodingCase{"89601", "di", "70", 4, ""}, EncodingCase{"89601", "ei", "72", 4, ""},
        EncodingCase{"89601", "reti", "73", 8, ""}, EncodingCase{"89601", "jmp 123h", "81 23", 5, ""},
        EncodingCase{"89601", "call 0ABCh", "9A BC", 10, ""}, EncodingCase{"89601", "jz 0", "A0 00", 5, ""},
        EncodingCase{"89601", "jnz 1", "B0 01", 5, ""}, EncodingCase{"89601", "jc 2", "C0 02", 5, ""},
        EncodingCase{"89601", "jnc 3", "D0 03", 5, ""}, EncodingCase{"89601", "jacc 4", "E0 04", 7, ""},
        EncodingCase{"89601", "index 0FFFh", "FF FF", 14, ""},
        // Operand checks and placeholders.
        EncodingCase{"89601", "add a,-1", "01 FF", 4, ""},
        EncodingCase{"89601", "add a,256", "01 00", 4, "Data out of range, '256' >= '256'"},
        EncodingCase{"89601", "add 5", "01 00", 5, "error : Illegal operands for instruction"},
        EncodingCase{"89601", "add", "01 00", 5, "error : Missing operand for instruction"},
        EncodingCase{"89601", "mov x,[x+5]", "00", 5, "Illegal instruction MOV X,[X+expr]"},
        EncodingCase{"89601", "mov q", "00", 0, "error : Illegal instruction for all CPUs"},
        EncodingCase{"89601", "mov [5]", "31 05", 5, "',a' Expected as second operand."},
        EncodingCase{"86801", "mov a,x", "40", 4, "error : Illegal instruction for this CPU"},
        EncodingCase{"89601", "ipret 3", "1E 03", 13, "error : Illegal instruction for this product"},
        EncodingCase{"86801", "call 1800h", "98 00", 10, "Operand address out of range, '1800h' >= 0800b"},
        EncodingCase{"86801", "mov a,[90h]", "1A 90", 5, "Nonexistent RAM address, '90h'"},
        EncodingCase{"89601", "mov a,[-1]", "1A FF", 5, ""},
        EncodingCase{"89601", "mov a,[5", "1A 05", 5, "Missing punctuation ']'"},
        EncodingCase{"89601", "iord 100h", "29 00", 5, "IO address out of range, '100h' >= '100h'"},
        EncodingCase{"89601", "iord [5]", "29 05", 5, "Illegal operand for IO read or write."},
        EncodingCase{"89601", "iowx [5]", "39 05", 6, "IOWX expects 'x +' within square brackets."},
        EncodingCase{"89601", "iowx 5", "39 05", 6, ""},
        EncodingCase{"89601", "inc ax", "21", 4, "Too many operands for 'INC/DEC a' instruction."},
        EncodingCase{"89601", "inc", "21", 4, "error : Missing operand for 'INC/DEC'"},
        EncodingCase{"89601", "dec q", "25", 4, "error : Illegal operands for 'INC/DEC'"},
        EncodingCase{"89601", "push", "2D", 5, "error : Missing operand for 'PUSH/POP'"},
        EncodingCase{"89601", "pop q", "2B", 4, "error : Illegal operand for 'PUSH/POP'"},
        EncodingCase{"89601", "swap x,a", "00", 5, "error : Illegal operand for 'SWAP'"},
        EncodingCase{"89601", "swap", "00", 5, "error : Missing operands for 'SWAP'"},
        EncodingCase{"89601", "ret 5", "3F", 8, "No operands allowed for instruction."},
        EncodingCase{"89601", "cpl a a", "3A", 4, "Too many operands for instruction."},
        EncodingCase{"89601", "add a,1 2", "01 02", 4, "Missing operator in expression"},
        EncodingCase{"89601", "add a,[1] 2", "02 01", 6, "warning : Too many operands"},
        EncodingCase{"89601", "mov a,1 ; comment", "19 01", 4, ""},
        EncodingCase{"89601", "jmp 5 6", "80 06", 5, "Missing operator"},
        EncodingCase{"89601", "addx a,1", "01 00", 5, "Space or tab delimiter required after 'add'."},
        EncodingCase{"89603", "jmp 1000h", "80 00", 5, "lower 4K block to upper 4K block are illegal"}));

// On 89603 the code starts at 1000h. The jmp to 0FFFh takes 1000h–1001h, so the call lands at
// 1002h. It is still listed with its bytes and 10 cycles, even though the crossing from the upper
// block is reported as an error.
TEST(EncodingRulesTest, JumpFromUpperBlockAndRangeSwitch) {
    RunResult upper = assembleText("        org 1000h\n        jmp 0FFFh\n        call 0FFFh\n", {"-p89603"});
    EXPECT_NE(upper.err.find("Jumps and Indexing from upper 4K block to lower 4K block are illegal"),
              std::string::npos);
    EXPECT_NE(upper.err.find("Calls to lower 4K block from upper 4K block are illegal"), std::string::npos);
    EXPECT_NE(upper.listing.find("1002 9F FF [10]"), std::string::npos);

    // With -e the expected error stream holds no "out of range" text, but the lower-to-upper block
    // crossing is still reported.
    RunResult noRange = assembleText("        jmp 2000h\n", {"-p89601", "-e"});
    EXPECT_EQ(noRange.err.find("out of range"), std::string::npos);
    EXPECT_NE(noRange.err.find("Jumps and Indexing from lower 4K block to upper 4K block are illegal"),
              std::string::npos);
}

// A 2-byte mov at 0FEh would straddle 0FFh/100h, so NOP and XPAGE fill 0FEh–0FFh and the mov with
// its label moves to 0100h. At 1FFh even a 1-byte nop is moved: XPAGE takes the last byte and
// "second" becomes 0200h. At 2FEh the nop fits, then XPAGE fills 2FFh. The jmp and dw therefore
// encode the moved addresses 0100h and 0200h.
TEST(EncodingRulesTest, PageEndInsertsXpageAndNop) {
    RunResult run = assembleText("        org 0FEh\nfirst:  mov a,1\n        org 1FFh\nsecond: nop\n"
                                 "        org 2FEh\n        nop\n        jmp first\n        dw second\n");
    std::vector<std::string> expected = {
        "00FE                    org 0FEh",  "00FE 20    [04]         NOP",
        "00FF 1F    [04]         XPAGE",     "0100 19 01 [04] first:  mov a,1",
        "01FF                    org 1FFh",  "01FF 1F    [04]         XPAGE",
        "0200 20    [04] second: nop",       "02FE                    org 2FEh",
        "02FE 20    [04]         nop",       "02FF 1F    [04]         XPAGE",
        "0300 81 00 [05]         jmp first", "0302 02 00 [00]         dw second",
    };
    // The whole body is compared, so any extra inserted line fails the test. Inserted lines show
    // an uppercase mnemonic and no source text.
    EXPECT_EQ(bodyLines(run.listing), expected);
    EXPECT_EQ(run.status, 0) << run.err;
}

// With xpageoff, the mov at 0FEh stays there and a crossing warning is given. After xpageon, the
// dw at 3FEh fills 3FEh–3FFh, and the db at 400h is listed with one byte per line. No XPAGE is
// inserted in either case.
TEST(EncodingRulesTest, XpageOffWarnsAndDataNeverInsertsPageBytes) {
    RunResult run = assembleText("        xpageoff\n        org 0FEh\n        mov a,1\n        org 1FFh\n"
                                 "        mov a,2\n        org 2FFh\n        nop\n        xpageon\n"
                                 "        org 3FEh\n        dw 1234h\n        db 1, 2\n");
    std::vector<std::string> body = bodyLines(run.listing);
    EXPECT_NE(run.err.find("Following instruction crosses page boundary. WILL NOT EXECUTE CORRECTLY!"),
              std::string::npos);
    EXPECT_NE(run.listing.find("00FE 19 01 [04]"), std::string::npos);
    EXPECT_NE(run.listing.find("03FE 12 34 [00]         dw 1234h"), std::string::npos);
    EXPECT_NE(run.listing.find("0400 01    [00]         db 1, 2\n0401 02    [00] \n"), std::string::npos);
    EXPECT_EQ(run.listing.find("XPAGE\n"), std::string::npos);
    // Two suppressible page warnings, one plain: none of them survives -b except the plain one.
    RunResult brief = assembleText("        xpageoff\n        org 0FEh\n        mov a,1\n        org 2FFh\n"
                                   "        nop\n",
                                   {"-b"});
    // Under -b the expected error stream is empty for this source.
    EXPECT_EQ(brief.err, "");
}

} // namespace
} // namespace marlox::test
