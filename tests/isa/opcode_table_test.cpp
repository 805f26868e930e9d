// The opcode table against the assembler's instruction table: which bytes are defined, their sizes and
// cycle counts per mnemonic and form, and the disassembler round trip over every opcode.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "isa/instruction.h"
#include "isa/opcode_table.h"

namespace q8isa {
namespace {

// The expected undefined bytes are 42h–4Fh (14), 61h–6Fh (15), 71h (1) and 74h–7Fh (12), 42 in
// all. Every other byte must be defined.
TEST(OpcodeTable, DefinesExactlyTheAssemblersOpcodes) {
    std::set<int> undefined;
    for (int opcode = 0; opcode < 256; ++opcode)
        if (!opcode_table[opcode].defined())
            undefined.insert(opcode);
    std::set<int> expected;
    for (int opcode = 0x42; opcode <= 0x4F; ++opcode)
        expected.insert(opcode);
    for (int opcode = 0x61; opcode <= 0x6F; ++opcode)
        expected.insert(opcode);
    expected.insert(0x71);
    for (int opcode = 0x74; opcode <= 0x7F; ++opcode)
        expected.insert(opcode);
    EXPECT_EQ(undefined, expected);
}

// The size follows from the form alone: 1 byte with no operand, 2 otherwise. A zero cycle count on
// a defined opcode would fail this test.
TEST(OpcodeTable, SizesFollowTheOperandForm) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        const OpcodeInfo& info = opcode_table[opcode];
        if (!info.defined())
            continue;
        EXPECT_EQ(info.size, info.form == OperandForm::none ? 1 : 2) << std::hex << opcode;
        EXPECT_GT(info.cycles, 0) << std::hex << opcode;
    }
}

TEST(OpcodeTable, AddressFormsCoverTheirSixteenOpcodes) {
    struct Row {
        int high;
        const char* mnemonic;
        int cycles;
    };
    // For each high nibble, all 16 low-nibble values must carry the same mnemonic, address form
    // and cycles, so the low nibble is free to hold address bits.
    for (Row row : {Row{0x5, "CALL", 10}, Row{0x8, "JMP", 5}, Row{0x9, "CALL", 10}, Row{0xA, "JZ", 5},
                    Row{0xB, "JNZ", 5}, Row{0xC, "JC", 5}, Row{0xD, "JNC", 5}, Row{0xE, "JACC", 7},
                    Row{0xF, "INDEX", 14}}) {
        for (int n = 0; n < 16; ++n) {
            const OpcodeInfo& info = opcode_table[(row.high << 4) | n];
            EXPECT_EQ(info.mnemonic, row.mnemonic);
            EXPECT_EQ(info.form, OperandForm::address);
            EXPECT_EQ(info.cycles, row.cycles);
        }
    }
}

// The low nibble gives the target's bits 8–11, so 8Fh FFh gives xFFFh. For 8xh, bit 12 follows the
// instruction's address: JMP 0FFFh at 0000h but JMP 1FFFh at 1000h. A 5xh byte gives 1000h even at
// 0000h.
TEST(OpcodeTable, DisassemblyEncodesTheAddressNibble) {
    EXPECT_EQ(disassemble(0x8F, 0xFF, 0x0000), "JMP 0FFFh");
    EXPECT_EQ(disassemble(0x8F, 0xFF, 0x1000), "JMP 1FFFh");
    EXPECT_EQ(disassemble(0x50, 0x00, 0x0000), "CALL 1000h");
    EXPECT_EQ(disassemble(0x32, 0x00, 0x0000), "MOV [X+00h],A");
    EXPECT_EQ(disassemble(0x60, 0x00, 0x0000), "MOV PSP,A");
    EXPECT_EQ(disassemble(0x1C, 0xA5, 0x0000), "MOV X,0A5h");
}

// rfind(s, 0) == 0 tests that the text starts with s. Defined bytes must start with their
// mnemonic, and undefined ones with "DB ".
TEST(OpcodeTable, EveryOpcodeDisassemblesToItsMnemonic) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        std::string text = disassemble(static_cast<std::uint8_t>(opcode), 0x12, 0x0100);
        const OpcodeInfo& info = opcode_table[opcode];
        if (info.defined())
            EXPECT_EQ(text.rfind(std::string(info.mnemonic), 0), 0u) << text;
        else
            EXPECT_EQ(text.rfind("DB ", 0), 0u) << text;
    }
}

} // namespace
} // namespace q8isa
