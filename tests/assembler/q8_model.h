/*
 * Emulates enough of the Q8 CPU to run assembled test programs. The constructor copies a sparse
 * address-to-byte ROM map into an 8 KB array. run then loops fetch and execute until a zero
 * opcode, an opcode the model does not handle, or the step limit. Registers, flags, RAM and the IO
 * area are public, so a test can preset them before run and read them afterwards. A, X and both
 * stack pointers stay within 8 bits and every RAM address wraps to 8 bits. The return stack grows
 * upward from psp and the data stack grows downward from dsp, both in the same 256-byte RAM.
 */
#pragma once
// A small test-side model of the Q8 CPU as the design describes it (registers, paged fetch, both stacks,
// flags, IO area), enough to run the example programs and check what they leave in RAM and registers.
#include <array>
#include <cstdint>
#include <map>

namespace marlox::test {

class Q8Model {
public:
    // Addresses outside 0..1FFFh are dropped and each value keeps only its low 8 bits. Bytes not
    // in the map stay 0, which run reads as HALT.
    explicit Q8Model(const std::map<int, int>& rom) {
        for (const auto& [address, value] : rom)
            if (address >= 0 && address < 0x2000)
                rom_[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(value);
    }

    // Runs until HALT (true) or an undefined opcode or the step limit (false).
    bool run(int maxSteps = 1'000'000) {
        for (int step = 0; step < maxSteps; ++step) {
            // haltedAt is set before each fetch, so after run returns it holds the address of the
            // HALT, or of the last opcode tried.
            haltedAt = pc;
            int opcode = fetch();
            if (opcode == 0x00)
                return true;
            if (!execute(opcode))
                return false;
        }
        // The step limit counts instructions, not bytes, so a program that loops forever returns
        // false after maxSteps.
        return false;
    }

    // pc is wider than 8 bits; a pushed return address keeps only its low 14 bits.
    int a = 0, x = 0, pc = 0, psp = 0, dsp = 0, haltedAt = -1;
    bool carry = false, zero = false, interrupts = false;
    std::array<std::uint8_t, 256> ram{};
    std::array<std::uint8_t, 256> io{};

private:
    int fetch() {
        int value = rom_[static_cast<std::size_t>(pc & 0x1FFF)];
        // Only the low byte increments: pc 12FFh reads from 12FFh and then moves to 1200h, not
        // 1300h.
        pc = (pc & ~0xFF) | ((pc + 1) & 0xFF); // the PC wraps within its page
        return value;
    }
    void setZero(int value) { zero = (value & 0xFF) == 0; }
    // Carry is set only by the add and subtract groups, and for subtraction it marks a borrow: A =
    // 3 minus 5 gives -2, so carry is set and the result is FEh. OR, AND, XOR and MOV leave carry
    // as it was. Every group sets zero from the low byte of the result.
    int arithmetic(int group, int value) {
        int result = 0;
        switch (group) {
        case 0:
            result = a + value;
            carry = result > 0xFF;
            break; // ADD
        case 1:
            result = a + value + (carry ? 1 : 0);
            carry = result > 0xFF;
            break; // ADC
        case 2:
        case 7:
            result = a - value;
            carry = result < 0;
            break; // SUB, CMP
        case 3:
            result = a - value - (carry ? 1 : 0);
            carry = result < 0;
            break; // SBB
        case 4:
            result = a | value;
            break;
        case 5:
            result = a & value;
            break;
        case 6:
            result = a ^ value;
            break;
        case 8:
            result = value;
            break; // MOV A
        }
        setZero(result);
        return result & 0xFF;
    }
    void pushReturn() {
        // Packs the 14-bit pc with zero in bit 14 and carry in bit 15, stored low byte first. For
        // example, pc 0123h with carry set gives 8123h, so ram[psp] = 23h and ram[psp+1] = 81h.
        // psp then rises by 2, wrapping at 256.
        int value = (pc & 0x3FFF) | (zero ? 0x4000 : 0) | (carry ? 0x8000 : 0);
        ram[static_cast<std::size_t>(psp & 0xFF)] = static_cast<std::uint8_t>(value & 0xFF);
        ram[static_cast<std::size_t>((psp + 1) & 0xFF)] = static_cast<std::uint8_t>(value >> 8);
        psp = (psp + 2) & 0xFF;
    }
    // Undoes pushReturn; the flags are restored only when asked, which opcode 73h does and 3Fh
    // does not.
    void popReturn(bool flags) {
        psp = (psp - 2) & 0xFF;
        int value =
            ram[static_cast<std::size_t>(psp)] | (ram[static_cast<std::size_t>((psp + 1) & 0xFF)] << 8);
        pc = value & 0x3FFF;
        if (flags) {
            zero = value & 0x4000;
            carry = value & 0x8000;
        }
    }
    bool execute(int opcode) {
        auto operand = [&] { return fetch(); };
        auto ramAt = [&](int address) -> std::uint8_t& {
            return ram[static_cast<std::size_t>(address & 0xFF)];
        };
        // The opcodes 01h..1Bh form nine groups, each with three operand forms: immediate, direct
        // RAM, and RAM at X plus the operand. Opcode 05h, for example, is group 1 in the direct
        // form.
        if (opcode >= 0x01 && opcode <= 0x1B) {
            int group = (opcode - 1) / 3;
            int form = (opcode - 1) % 3;
            int d = operand();
            int value = form == 0 ? d : form == 1 ? ramAt(d) : ramAt(x + d);
            int result = arithmetic(group, value);
            // Group 7 compares: it sets the flags but keeps A.
            if (group != 7)
                a = result;
            return true;
        }
        if (opcode >= 0x80 || (opcode & 0xF0) == 0x50) {
            int low = operand();
            int nibble = opcode & 0x0F;
            // The target is a 12-bit address built from the opcode's low nibble and the operand,
            // inside the current 4 KB half given by bit 12 of pc after the operand fetch. The 5xh
            // calls always target the upper half. For example, opcode 93h with operand 45h at pc
            // 0200h gives 0345h.
            int block = (opcode & 0xF0) == 0x50 ? 0x1000 : (pc & 0x1000);
            int target = block | (nibble << 8) | low;
            switch (opcode & 0xF0) {
            case 0x50:
            case 0x90:
                // The return address pushed is that of the next instruction, since pc has already
                // passed the operand.
                pushReturn();
                pc = target;
                break;
            case 0x80:
                pc = target;
                break;
            case 0xA0:
                if (zero)
                    pc = target;
                break;
            case 0xB0:
                if (!zero)
                    pc = target;
                break;
            case 0xC0:
                if (carry)
                    pc = target;
                break;
            case 0xD0:
                if (!carry)
                    pc = target;
                break;
            case 0xE0:
                // The jump goes to the target plus A; the sum is not masked here, but fetch masks
                // pc to 13 bits when it reads.
                pc = target + a;
                break;
            case 0xF0:
                // Loads A from a ROM table at the target plus A, wrapped to 13 bits.
                a = rom_[static_cast<std::size_t>((target + a) & 0x1FFF)];
                break;
            }
            return true;
        }
        switch (opcode) {
        case 0x1C:
            x = operand();
            return true;
        case 0x1D:
            x = ramAt(operand());
            return true;
        case 0x1F:
            // pc already points past this opcode, and it moves to the start of the next page:
            // 0123h becomes 0200h.
            pc = (pc & ~0xFF) + 0x100;
            return true;
        case 0x20:
            return true;
        case 0x21:
        case 0x25: {
            int r = a + (opcode == 0x21 ? 1 : -1);
            // Carry marks a wrap-around: A = FFh incremented gives 0 with both carry and zero set.
            carry = r > 0xFF || r < 0;
            a = r & 0xFF;
            setZero(a);
            return true;
        }
        case 0x22:
        case 0x26: {
            int r = x + (opcode == 0x22 ? 1 : -1);
            carry = r > 0xFF || r < 0;
            x = r & 0xFF;
            setZero(x);
            return true;
        }
        case 0x23:
        case 0x24:
        case 0x27:
        case 0x28: {
            int d = operand();
            // Opcodes 23h and 27h address RAM directly, 24h and 28h address it at X plus the
            // operand. 23h and 24h increment, the other two decrement.
            std::uint8_t& cell = (opcode == 0x23 || opcode == 0x27) ? ramAt(d) : ramAt(x + d);
            int r = cell + (opcode <= 0x24 ? 1 : -1);
            carry = r > 0xFF || r < 0;
            cell = static_cast<std::uint8_t>(r & 0xFF);
            setZero(cell);
            return true;
        }
        case 0x29:
            a = io[static_cast<std::size_t>(operand())];
            return true;
        case 0x2A:
            io[static_cast<std::size_t>(operand())] = static_cast<std::uint8_t>(a);
            return true;
        case 0x2B:
            // The data stack grows downward: a push decrements dsp first (0 becomes FFh), and a
            // pop reads the cell and then increments dsp.
            a = ramAt(dsp);
            dsp = (dsp + 1) & 0xFF;
            return true;
        case 0x2C:
            x = ramAt(dsp);
            dsp = (dsp + 1) & 0xFF;
            return true;
        case 0x2D:
            dsp = (dsp - 1) & 0xFF;
            ramAt(dsp) = static_cast<std::uint8_t>(a);
            return true;
        case 0x2E:
            dsp = (dsp - 1) & 0xFF;
            ramAt(dsp) = static_cast<std::uint8_t>(x);
            return true;
        case 0x2F:
            std::swap(a, x);
            return true;
        case 0x30:
            std::swap(a, dsp);
            return true;
        case 0x31:
            ramAt(operand()) = static_cast<std::uint8_t>(a);
            return true;
        case 0x32:
            ramAt(x + operand()) = static_cast<std::uint8_t>(a);
            return true;
        case 0x39:
            io[static_cast<std::size_t>((x + operand()) & 0xFF)] = static_cast<std::uint8_t>(a);
            return true;
        case 0x3F:
            popReturn(false);
            return true;
        case 0x40:
            a = x;
            setZero(a);
            return true;
        case 0x41:
            x = a;
            return true;
        case 0x60:
            psp = a;
            return true;
        case 0x70:
            interrupts = false;
            return true;
        case 0x72:
            interrupts = true;
            return true;
        case 0x73:
            popReturn(true);
            interrupts = true;
            return true;
        default:
            break;
        }
        if (opcode >= 0x33 && opcode <= 0x38) {
            int d = operand();
            // Odd opcodes address RAM directly, even ones at X plus the operand. 33h-34h OR,
            // 35h-36h AND and 37h-38h XOR A into the RAM cell, leaving A and carry unchanged.
            std::uint8_t& cell = (opcode % 2 == 1) ? ramAt(d) : ramAt(x + d);
            int r = opcode <= 0x34 ? (cell | a) : opcode <= 0x36 ? (cell & a) : (cell ^ a);
            cell = static_cast<std::uint8_t>(r);
            setZero(r);
            return true;
        }
        return false; // undefined here: the run stops
    }

    // 8 KB of program memory; every read either checks or masks its address to 1FFFh, so reads
    // stay inside the array.
    std::array<std::uint8_t, 0x2000> rom_{};
};

} // namespace marlox::test
