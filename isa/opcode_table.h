// The Q8 instruction set as one table of the 256 opcode bytes: mnemonic, operand form, size, cycles and
// the operation that executes it. The simulated CPU and the decoder (isa/instruction.h) both read it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace q8isa {

// How the operand byte (and, for address forms, the opcode's low nibble) is read.
enum class OperandForm : std::uint8_t {
    none,      // 1-byte instruction
    immediate, // expr: the operand byte itself
    direct,    // [expr]: data RAM address
    indexed,   // [X+expr]: data RAM address X + operand (8-bit wrap)
    io,        // expr: IO address
    address,   // addr: 12-bit ROM address, bits 8-11 in the opcode's low nibble
};

// What an opcode does; one value per distinct behaviour, addressing included.
enum class Operation : std::uint8_t {
    undefined,
    halt,
    add_immediate,
    add_direct,
    add_indexed,
    adc_immediate,
    adc_direct,
    adc_indexed,
    sub_immediate,
    sub_direct,
    sub_indexed,
    sbb_immediate,
    sbb_direct,
    sbb_indexed,
    or_immediate,
    or_direct,
    or_indexed,
    and_immediate,
    and_direct,
    and_indexed,
    xor_immediate,
    xor_direct,
    xor_indexed,
    cmp_immediate,
    cmp_direct,
    cmp_indexed,
    mov_a_immediate,
    mov_a_direct,
    mov_a_indexed,
    mov_x_immediate,
    mov_x_direct,
    ipret,
    xpage,
    nop,
    inc_a,
    inc_x,
    inc_direct,
    inc_indexed,
    dec_a,
    dec_x,
    dec_direct,
    dec_indexed,
    iord,
    iowr,
    pop_a,
    pop_x,
    push_a,
    push_x,
    swap_a_x,
    swap_a_dsp,
    mov_direct_a,
    mov_indexed_a,
    or_direct_a,
    or_indexed_a,
    and_direct_a,
    and_indexed_a,
    xor_direct_a,
    xor_indexed_a,
    iowx,
    cpl,
    asl,
    asr,
    rlc,
    rrc,
    ret,
    mov_a_x,
    mov_x_a,
    call_upper,
    mov_psp_a,
    di,
    ei,
    reti,
    jmp,
    call,
    jz,
    jnz,
    jc,
    jnc,
    jacc,
    index,
};

struct OpcodeInfo {
    std::string_view mnemonic; // "ADD"; empty for an undefined opcode
    std::string_view operands; // operand text: '#' stands for the operand byte, '@' for the 12-bit address
    OperandForm form;
    std::uint8_t size;   // bytes, 1 or 2
    std::uint8_t cycles; // CPU cycles; 0 for an undefined opcode
    Operation operation;

    bool defined() const { return operation != Operation::undefined; }
};

// The table, indexed by opcode byte.
extern const std::array<OpcodeInfo, 256> opcode_table;

} // namespace q8isa
