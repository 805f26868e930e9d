// Decoding one Q8 instruction from program memory into what a debugger needs: its text, length, cycles,
// whether it calls or returns, and where it branches. Driven by the opcode table the simulated CPU runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace q8isa {

// One decoded instruction. Lengths are in bytes, the unit the Q8 counts program addresses in.
struct instruction {
    std::uint16_t address = 0;
    std::uint8_t opcode = 0;
    std::uint8_t operand = 0; // meaningful only when length is 2
    std::string mnemonic;     // "CALL"; "DB" for an undefined opcode
    std::string operands;     // "0123h", "A,[X+05h]"; the byte itself for an undefined opcode
    std::uint8_t length = 1;  // 1 or 2
    std::uint8_t cycles = 0;  // 0 for an undefined opcode
    bool defined = false;
    bool is_call = false;   // CALL (either block): returns to next_address()
    bool is_return = false; // RET, RETI, IPRET
    // Where a JMP, CALL or conditional jump goes; none for JACC (it depends on A) and everything else.
    std::optional<std::uint16_t> branch_target;

    // The address the CPU continues at when it does not branch: the next instruction within the page.
    std::uint16_t next_address() const {
        return static_cast<std::uint16_t>((address & 0x3F00u) | ((address + length) & 0xFFu));
    }
    // "MNEMONIC OPERANDS" in the assembler's notation: "ADD A,[X+05h]", "JMP 0123h", "DB 42h".
    std::string text() const;
};

// Decodes an instruction from its bytes. The operand is ignored for a 1-byte instruction; `address`
// selects the 4K block of an address form (bits 12-13 kept; CALL 5n always targets the upper block).
instruction decode(std::uint8_t opcode, std::uint8_t operand, std::uint16_t address);

// Decodes the instruction at `address` of a program memory, fetching the operand as the CPU does
// (from the same 256-byte page). Bytes past the end of `program` read as FFh.
instruction decode(std::span<const std::uint8_t> program, std::uint16_t address);

// The text with a branch target named: `name_of` returns a name for a program address or nothing, so
// "CALL 0123h" becomes "CALL bump". Other operands keep their numbers.
using address_namer = std::function<std::optional<std::string>(std::uint16_t)>;
std::string text(const instruction& decoded, const address_namer& name_of);

// The text of an instruction, as instruction::text(): kept for the callers that have only the bytes.
std::string disassemble(std::uint8_t opcode, std::uint8_t operand, std::uint16_t address);

// The text and size of the instruction at `address` of a program memory.
struct Disassembly {
    std::string text;
    std::uint8_t size;
};
Disassembly disassemble_at(std::span<const std::uint8_t> program, std::uint16_t address);

} // namespace q8isa
