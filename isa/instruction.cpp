// The decoder over the opcode table, and the text forms in the assembler's notation.
#include "isa/instruction.h"

#include "isa/opcode_table.h"

#include <cstdio>

namespace q8isa {

namespace {

// Masks to the low byte and prints two hex digits: 42h gives "42h" and B7h gives "0B7h", because
// every value from A0h up begins with a letter. The longest text, "0FFh", fits the buffer with its
// terminator.
std::string hex_byte(unsigned value) {
    // The assembler's suffix notation; a leading 0 keeps a value that starts with a letter a number.
    char text[8];
    std::snprintf(text, sizeof text, "%s%02Xh", value >= 0xA0 ? "0" : "", value & 0xFFu);
    return text;
}

// Only 14 bits are kept, so the first of the four digits is 0 to 3 and never needs the leading 0
// that hex_byte adds.
std::string hex_address(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04Xh", value & 0x3FFFu);
    return text;
}

// The operand text of a defined opcode, with `target_text` standing for the 12-bit address form.
std::string operand_text(const OpcodeInfo& info, std::uint8_t operand, const std::string& target_text) {
    std::string text;
    // '#' becomes the operand byte and '@' the address text, and every other character is copied,
    // so "A,[X+#]" with operand 05h gives "A,[X+05h]".
    for (char c : info.operands) {
        if (c == '#') {
            text += hex_byte(operand);
        } else if (c == '@') {
            text += target_text;
        } else {
            text += c;
        }
    }
    return text;
}

// These are the operations whose destination is fixed by the instruction bytes. JACC and INDEX are
// address forms too, but they are left out.
bool branches(Operation operation) {
    switch (operation) {
    case Operation::jmp:
    case Operation::call:
    case Operation::call_upper:
    case Operation::jz:
    case Operation::jnz:
    case Operation::jc:
    case Operation::jnc:
        return true;
    default:
        return false;
    }
}

} // namespace

instruction decode(std::uint8_t opcode, std::uint8_t operand, std::uint16_t address) {
    const OpcodeInfo& info = opcode_table[opcode];
    instruction result;
    result.address = static_cast<std::uint16_t>(address & 0x3FFFu);
    result.opcode = opcode;
    result.length = info.size;
    result.operand = info.size == 2 ? operand : 0;
    result.cycles = info.cycles;
    result.defined = info.defined();
    // An undefined opcode keeps the table's length 1 and cycles 0, and it shows as a DB of its own
    // byte.
    if (!result.defined) {
        result.mnemonic = "DB";
        result.operands = hex_byte(opcode);
        return result;
    }
    result.mnemonic = std::string(info.mnemonic);
    unsigned target = 0;
    if (info.form == OperandForm::address) {
        // The opcode's low nibble gives bits 8-11 and the operand gives bits 0-7. The 4K block
        // comes from bits 12-13 of the instruction's own address, except for CALL 5n. Example:
        // opcode 91h with operand 23h at 2456h gives 2000h|123h = 2123h, while 52h 23h at the same
        // address gives 1123h.
        unsigned offset = ((opcode & 0x0Fu) << 8) | operand;
        unsigned block = info.operation == Operation::call_upper ? 0x1000u : (address & 0x3000u);
        target = block | offset;
    }
    result.operands = operand_text(info, operand, hex_address(target));
    result.is_call = info.operation == Operation::call || info.operation == Operation::call_upper;
    result.is_return = info.operation == Operation::ret || info.operation == Operation::reti ||
                       info.operation == Operation::ipret;
    if (branches(info.operation)) {
        result.branch_target = static_cast<std::uint16_t>(target);
    }
    return result;
}

instruction decode(std::span<const std::uint8_t> program, std::uint16_t address) {
    auto at = [&](unsigned where) -> std::uint8_t { return where < program.size() ? program[where] : 0xFF; };
    std::uint8_t opcode = at(address);
    // The operand comes from the same 256-byte page, so at 01FFh it is read from 0100h, not from
    // 0200h.
    std::uint8_t operand = at((address & 0xFF00u) | ((address + 1u) & 0xFFu));
    return decode(opcode, operand, address);
}

std::string instruction::text() const {
    return operands.empty() ? mnemonic : mnemonic + ' ' + operands;
}

std::string text(const instruction& decoded, const address_namer& name_of) {
    // Falls back to the numeric text when there is no fixed target, no namer, or the namer returns
    // nothing for the target.
    if (!decoded.branch_target || !name_of) {
        return decoded.text();
    }
    std::optional<std::string> name = name_of(*decoded.branch_target);
    if (!name) {
        return decoded.text();
    }
    return decoded.mnemonic + ' ' + operand_text(opcode_table[decoded.opcode], decoded.operand, *name);
}

std::string disassemble(std::uint8_t opcode, std::uint8_t operand, std::uint16_t address) {
    return decode(opcode, operand, address).text();
}

Disassembly disassemble_at(std::span<const std::uint8_t> program, std::uint16_t address) {
    instruction decoded = decode(program, address);
    return {decoded.text(), decoded.length};
}

} // namespace q8isa
