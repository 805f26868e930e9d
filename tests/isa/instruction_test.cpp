// The decoder: a table of instructions with every field a debugger uses, symbolic branch text, and a
// cross-check of every defined opcode against the assembler's encoder (bytes and cycles).
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "isa/instruction.h"
#include "isa/opcode_table.h"
#include "tests/assembler/assembler_test_support.h"

namespace q8isa {
namespace {

struct DecodeCase {
    std::vector<std::uint8_t> bytes;
    std::uint16_t address;
    const char* text;
    int length;
    int cycles;
    bool is_call;
    bool is_return;
    std::optional<std::uint16_t> target;
};

TEST(Decode, FieldsOfEachKindOfInstruction) {
    const DecodeCase cases[] = {
        {{0x00}, 0x0000, "HALT", 1, 7, false, false, std::nullopt},
        {{0x01, 0x05}, 0x0010, "ADD A,05h", 2, 4, false, false, std::nullopt},
        {{0x03, 0xA0}, 0x0010, "ADD A,[X+0A0h]", 2, 7, false, false, std::nullopt},
        {{0x91, 0x23}, 0x0040, "CALL 0123h", 2, 10, true, false, 0x0123},
        {{0x91, 0x23}, 0x2040, "CALL 2123h", 2, 10, true, false, 0x2123},
        {{0x52, 0x00}, 0x0040, "CALL 1200h", 2, 10, true, false, 0x1200},
        {{0x8F, 0xFF}, 0x1000, "JMP 1FFFh", 2, 5, false, false, 0x1FFF},
        {{0xA0, 0x10}, 0x0000, "JZ 0010h", 2, 5, false, false, 0x0010},
        {{0xD3, 0x01}, 0x0000, "JNC 0301h", 2, 5, false, false, 0x0301},
        {{0xE0, 0x10}, 0x0000, "JACC 0010h", 2, 7, false, false, std::nullopt},
        {{0xF0, 0x10}, 0x0000, "INDEX 0010h", 2, 14, false, false, std::nullopt},
        {{0x3F}, 0x0030, "RET", 1, 8, false, true, std::nullopt},
        {{0x73}, 0x0030, "RETI", 1, 8, false, true, std::nullopt},
        {{0x1E, 0x04}, 0x0030, "IPRET 04h", 2, 13, false, true, std::nullopt},
        {{0x42}, 0x0030, "DB 42h", 1, 0, false, false, std::nullopt},
    };
    for (const DecodeCase& c : cases) {
        std::vector<std::uint8_t> program(0x4000, 0);
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            program[c.address + i] = c.bytes[i];
        }
        instruction decoded = decode(program, c.address);
        EXPECT_EQ(decoded.text(), c.text);
        EXPECT_EQ(decoded.length, c.length) << c.text;
        EXPECT_EQ(decoded.cycles, c.cycles) << c.text;
        EXPECT_EQ(decoded.is_call, c.is_call) << c.text;
        EXPECT_EQ(decoded.is_return, c.is_return) << c.text;
        EXPECT_EQ(decoded.branch_target, c.target) << c.text;
        EXPECT_EQ(decoded.defined, c.cycles != 0) << c.text;
        EXPECT_EQ(decoded.next_address(), c.address + c.length) << c.text;
    }
}

TEST(Decode, OperandAndNextAddressStayInThePage) {
    std::vector<std::uint8_t> program(0x4000, 0);
    program[0x01FF] = 0x19; // MOV A,expr at the page end takes its operand from 0100h
    program[0x0100] = 0x37;
    program[0x0200] = 0x99;
    instruction decoded = decode(program, 0x01FF);
    EXPECT_EQ(decoded.text(), "MOV A,37h");
    EXPECT_EQ(decoded.next_address(), 0x0101);
    // Past the end of the memory reads FFh, as erased program memory does.
    EXPECT_EQ(decode(std::span<const std::uint8_t>(program.data(), 0x10), 0x0010).opcode, 0xFF);
}

TEST(Decode, BranchTargetsByName) {
    instruction call = decode(0x91, 0x23, 0x0040);
    auto namer = [](std::uint16_t address) -> std::optional<std::string> {
        if (address == 0x0123) {
            return std::string("bump");
        }
        return std::nullopt;
    };
    EXPECT_EQ(text(call, namer), "CALL bump");
    EXPECT_EQ(text(decode(0x91, 0x24, 0x0040), namer), "CALL 0124h");
    // Only branch targets are named: an immediate that happens to equal the address stays a number.
    EXPECT_EQ(text(decode(0x01, 0x23, 0x0123), namer), "ADD A,23h");
    EXPECT_EQ(text(call, nullptr), "CALL 0123h");
}

// Every defined opcode, decoded and assembled again, gives its own bytes and the table's cycles.
TEST(Decode, AssemblerEncodesEveryDecodedInstructionToItsBytes) {
    constexpr std::uint16_t at = 0x0100;
    int checked = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (!opcode_table[opcode].defined()) {
            continue;
        }
        instruction decoded = decode(static_cast<std::uint8_t>(opcode), 0x12, at);
        // IPRET exists only on family A; everything else is assembled for family B.
        std::string product = decoded.mnemonic == "IPRET" ? "-p86802" : "-p89603";
        std::string source = "        org 0100h\n        " + decoded.text() + "\n";
        marlox::test::RunResult run = marlox::test::assembleText(source, {product, "-e"});
        std::map<int, int> rom = marlox::test::readRomFile(run.rom);
        std::vector<int> bytes;
        for (int i = 0; i < decoded.length; ++i) {
            bytes.push_back(rom.count(at + i) ? rom[at + i] : -1);
        }
        std::vector<int> expected{opcode};
        if (decoded.length == 2) {
            expected.push_back(0x12);
        }
        EXPECT_EQ(bytes, expected) << decoded.text() << "\n" << run.err;
        char cycles[8];
        std::snprintf(cycles, sizeof cycles, "[%02d]", decoded.cycles);
        EXPECT_NE(run.listing.find(cycles), std::string::npos) << decoded.text();
        ++checked;
    }
    EXPECT_EQ(checked, 256 - 14 - 15 - 1 - 12);
}

} // namespace
} // namespace q8isa
