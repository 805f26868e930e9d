// The opcode table, built at compile time.
#include "isa/opcode_table.h"

namespace q8isa {

namespace {

using F = OperandForm;
using O = Operation;

// Size follows only from the form: F::none gives 1 byte and every other form gives 2, so "INC A"
// is 1 byte even though its text has an operand. A later call for the same opcode replaces the
// earlier entry.
constexpr void set(std::array<OpcodeInfo, 256>& table, int opcode, std::string_view mnemonic,
                   std::string_view operands, F form, int cycles, O operation) {
    std::uint8_t size = form == F::none ? 1 : 2;
    table[opcode] = {mnemonic, operands, form, size, static_cast<std::uint8_t>(cycles), operation};
}

// The three forms of an arithmetic instruction: A,expr / A,[expr] / A,[X+expr] at base, base+1, base+2.
constexpr void arithmetic(std::array<OpcodeInfo, 256>& table, int base, std::string_view mnemonic, int c0,
                          int c1, int c2, O immediate, O direct, O indexed) {
    set(table, base, mnemonic, "A,#", F::immediate, c0, immediate);
    set(table, base + 1, mnemonic, "A,[#]", F::direct, c1, direct);
    set(table, base + 2, mnemonic, "A,[X+#]", F::indexed, c2, indexed);
}

// An address-form instruction fills the 16 opcodes high nibble 0 to F.
constexpr void address_form(std::array<OpcodeInfo, 256>& table, int high, std::string_view mnemonic,
                            int cycles, O operation) {
    // The high nibble selects the instruction and the low nibble carries the top four bits of the
    // 12-bit target, so high 8h fills opcodes 80h to 8Fh.
    for (int n = 0; n < 16; ++n) {
        set(table, (high << 4) | n, mnemonic, "@", F::address, cycles, operation);
    }
}

} // namespace

// Declared constexpr so the whole table can be built during constant initialisation, which the
// constinit definition below requires.
constexpr std::array<OpcodeInfo, 256> make_opcode_table() {
    std::array<OpcodeInfo, 256> t{};
    // Each entry starts undefined with size 1 and cycles 0, so an opcode that no call below sets
    // decodes as a 1-byte DB. A value-initialised entry alone would have size 0.
    for (auto& entry : t) {
        entry = {"", "", F::none, 1, 0, O::undefined};
    }

    set(t, 0x00, "HALT", "", F::none, 7, O::halt);
    // Each arithmetic group takes three consecutive opcodes, so the bases step by 3 from 01h. MOV
    // A at 19h fills 19h to 1Bh, and 1Ch follows on. Cycles rise from immediate to direct to
    // indexed, and CMP costs one cycle more in each form.
    arithmetic(t, 0x01, "ADD", 4, 6, 7, O::add_immediate, O::add_direct, O::add_indexed);
    arithmetic(t, 0x04, "ADC", 4, 6, 7, O::adc_immediate, O::adc_direct, O::adc_indexed);
    arithmetic(t, 0x07, "SUB", 4, 6, 7, O::sub_immediate, O::sub_direct, O::sub_indexed);
    arithmetic(t, 0x0A, "SBB", 4, 6, 7, O::sbb_immediate, O::sbb_direct, O::sbb_indexed);
    arithmetic(t, 0x0D, "OR", 4, 6, 7, O::or_immediate, O::or_direct, O::or_indexed);
    arithmetic(t, 0x10, "AND", 4, 6, 7, O::and_immediate, O::and_direct, O::and_indexed);
    arithmetic(t, 0x13, "XOR", 4, 6, 7, O::xor_immediate, O::xor_direct, O::xor_indexed);
    arithmetic(t, 0x16, "CMP", 5, 7, 8, O::cmp_immediate, O::cmp_direct, O::cmp_indexed);
    arithmetic(t, 0x19, "MOV", 4, 5, 6, O::mov_a_immediate, O::mov_a_direct, O::mov_a_indexed);
    set(t, 0x1C, "MOV", "X,#", F::immediate, 4, O::mov_x_immediate);
    set(t, 0x1D, "MOV", "X,[#]", F::direct, 5, O::mov_x_direct);
    set(t, 0x1E, "IPRET", "#", F::io, 13, O::ipret);
    set(t, 0x1F, "XPAGE", "", F::none, 4, O::xpage);
    set(t, 0x20, "NOP", "", F::none, 4, O::nop);
    set(t, 0x21, "INC", "A", F::none, 4, O::inc_a);
    set(t, 0x22, "INC", "X", F::none, 4, O::inc_x);
    set(t, 0x23, "INC", "[#]", F::direct, 7, O::inc_direct);
    set(t, 0x24, "INC", "[X+#]", F::indexed, 8, O::inc_indexed);
    set(t, 0x25, "DEC", "A", F::none, 4, O::dec_a);
    set(t, 0x26, "DEC", "X", F::none, 4, O::dec_x);
    set(t, 0x27, "DEC", "[#]", F::direct, 7, O::dec_direct);
    set(t, 0x28, "DEC", "[X+#]", F::indexed, 8, O::dec_indexed);
    set(t, 0x29, "IORD", "#", F::io, 5, O::iord);
    set(t, 0x2A, "IOWR", "#", F::io, 5, O::iowr);
    set(t, 0x2B, "POP", "A", F::none, 4, O::pop_a);
    set(t, 0x2C, "POP", "X", F::none, 4, O::pop_x);
    set(t, 0x2D, "PUSH", "A", F::none, 5, O::push_a);
    set(t, 0x2E, "PUSH", "X", F::none, 5, O::push_x);
    set(t, 0x2F, "SWAP", "A,X", F::none, 5, O::swap_a_x);
    set(t, 0x30, "SWAP", "A,DSP", F::none, 5, O::swap_a_dsp);
    set(t, 0x31, "MOV", "[#],A", F::direct, 5, O::mov_direct_a);
    set(t, 0x32, "MOV", "[X+#],A", F::indexed, 6, O::mov_indexed_a);
    set(t, 0x33, "OR", "[#],A", F::direct, 7, O::or_direct_a);
    set(t, 0x34, "OR", "[X+#],A", F::indexed, 8, O::or_indexed_a);
    set(t, 0x35, "AND", "[#],A", F::direct, 7, O::and_direct_a);
    set(t, 0x36, "AND", "[X+#],A", F::indexed, 8, O::and_indexed_a);
    set(t, 0x37, "XOR", "[#],A", F::direct, 7, O::xor_direct_a);
    set(t, 0x38, "XOR", "[X+#],A", F::indexed, 8, O::xor_indexed_a);
    set(t, 0x39, "IOWX", "[X+#]", F::indexed, 6, O::iowx);
    set(t, 0x3A, "CPL", "", F::none, 4, O::cpl);
    set(t, 0x3B, "ASL", "", F::none, 4, O::asl);
    set(t, 0x3C, "ASR", "", F::none, 4, O::asr);
    set(t, 0x3D, "RLC", "", F::none, 4, O::rlc);
    set(t, 0x3E, "RRC", "", F::none, 4, O::rrc);
    set(t, 0x3F, "RET", "", F::none, 8, O::ret);
    set(t, 0x40, "MOV", "A,X", F::none, 4, O::mov_a_x);
    set(t, 0x41, "MOV", "X,A", F::none, 4, O::mov_x_a);
    // CALL 5n fills 50h to 5Fh. The decoder fixes its target block at 1000h, unlike CALL 9n, whose
    // target stays in the caller's block.
    address_form(t, 0x5, "CALL", 10, O::call_upper);
    set(t, 0x60, "MOV", "PSP,A", F::none, 4, O::mov_psp_a);
    set(t, 0x70, "DI", "", F::none, 4, O::di);
    set(t, 0x72, "EI", "", F::none, 4, O::ei);
    set(t, 0x73, "RETI", "", F::none, 8, O::reti);
    // Left undefined before this point are 42h to 4Fh, 61h to 6Fh, 71h, and 74h to 7Fh. From 80h
    // up, every opcode is an address form.
    address_form(t, 0x8, "JMP", 5, O::jmp);
    address_form(t, 0x9, "CALL", 10, O::call);
    address_form(t, 0xA, "JZ", 5, O::jz);
    address_form(t, 0xB, "JNZ", 5, O::jnz);
    address_form(t, 0xC, "JC", 5, O::jc);
    address_form(t, 0xD, "JNC", 5, O::jnc);
    // JACC and INDEX fill their 16 opcodes like the jumps do, but the decoder gives them no branch
    // target.
    address_form(t, 0xE, "JACC", 7, O::jacc);
    address_form(t, 0xF, "INDEX", 14, O::index);
    return t;
}

// Constant-initialised, so tables derived from it during static initialisation see it complete.
constinit const std::array<OpcodeInfo, 256> opcode_table = make_opcode_table();

} // namespace q8isa
