// The Q8 execution loop. Registers live in locals while it runs so the compiler keeps them in machine
// registers; the opcode table is flattened into one 4-byte entry per opcode for the hot path.
#include "board/cpu.h"

#include "isa/opcode_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace q8board {

namespace {

using q8isa::opcode_table;
using q8isa::Operation;

// What the hot loop needs of one opcode, in one 4-byte load.
struct Decoded {
    // Selects the case in run()'s switch.
    Operation operation;
    // Subtracted from the remaining budget as the opcode is fetched.
    std::uint8_t cycles;
    // Instruction length in bytes, added to the PC's offset within its page.
    std::uint8_t size;
    // Pads the entry to 4 bytes and is always 0.
    std::uint8_t unused;
};

// Built on first use (also safe for a CPU run during static initialisation elsewhere).
const std::array<Decoded, 256>& decoded_table() {
    // A function-local static is built once, on the first call, and its start-up is thread-safe.
    // So a run during another file's static initialisation does not depend on the order in which
    // files are initialised.
    static const std::array<Decoded, 256> table = [] {
        std::array<Decoded, 256> flat{};
        for (int opcode = 0; opcode < 256; ++opcode) {
            flat[opcode] = {opcode_table[opcode].operation, opcode_table[opcode].cycles,
                            opcode_table[opcode].size, 0};
        }
        return flat;
    }();
    return table;
}

// The hook table of a CPU with no bus: nothing is hooked.
constexpr std::array<std::uint8_t, 256> no_hooks{};

// PC is 14 bits, so every fetch and breakpoint look-up stays inside both arrays.
static_assert(program_size >= 0x4000 && breakpoint_size >= 0x4000);

} // namespace

// Starting with the all-zero no_hooks table keeps hooks_ non-null before attach() is called.
// reset() then gives the power-up registers and zero counters.
Cpu::Cpu(TargetMemory& memory) : memory_(memory), hooks_(no_hooks.data()) {
    reset();
}

void Cpu::attach(IoBus* bus, const std::uint8_t* hooks) {
    bus_ = bus;
    // Hooks take effect only when both a bus and a table are given. Otherwise every hook byte is
    // zero and run() never calls the bus. bus_ is still stored, and that alone makes EI, RETI and
    // IPRET yield.
    hooks_ = bus != nullptr && hooks != nullptr ? hooks : no_hooks.data();
}

void Cpu::reset() {
    registers_ = Registers{};
    cycles_ = 0;
    instructions_ = 0;
}

// Keeps the whole state in locals and writes it back at `stopped`. The loop tests only that some
// budget is left, and each instruction is charged its full cycles. So a budget of 1 still runs one
// instruction of, say, 4 cycles, and counts 4, which is what step() relies on.
StopReason Cpu::run(std::uint64_t cycle_budget, bool ignore_first_breakpoint) {
    // Raw pointers are taken once, outside the loop.
    const Decoded* const table = decoded_table().data();
    const std::uint8_t* const program = memory_.program.data();
    const std::uint8_t* const breakpoints = memory_.breakpoints.bytes().data();
    std::uint8_t* const ram = memory_.data.data();
    std::uint8_t* const io = memory_.io.data();
    const std::uint8_t* const iomask = memory_.iomask.data();
    const std::uint8_t* const hooks = hooks_;
    IoBus* const bus = bus_;

    unsigned a = registers_.a, x = registers_.x, psp = registers_.psp, dsp = registers_.dsp;
    // PC as its 256-byte page, seen in the program and in the breakpoint map, plus the offset in the
    // page: fetch wraps the offset alone, so neither page pointer is ever indexed past 255.
    const std::uint8_t* code_page = program + (registers_.pc & 0x3F00u);
    // For example, PC 0x1234 gives page 0x1200 in both arrays and offset 0x34. The page mask also
    // drops bits above 14.
    const std::uint8_t* break_page = breakpoints + (registers_.pc & 0x3F00u);
    unsigned offset = registers_.pc & 0xFFu;
    // The page is recovered from the pointer difference, so it is kept in only one place.
    auto page = [&] { return static_cast<unsigned>(code_page - program); };
    auto current_pc = [&] { return page() | offset; };
    // Masks to 14 bits. For example, 0x4105 becomes page 0x0100, offset 0x05.
    auto jump = [&](unsigned address) {
        code_page = program + (address & 0x3F00u);
        break_page = breakpoints + (address & 0x3F00u);
        offset = address & 0xFFu;
    };
    bool carry = registers_.carry, zero = registers_.zero, interrupts = registers_.interrupts_enabled;
    // Counting the budget down keeps one value live instead of the cycle count and its end.
    const std::int64_t budget =
        static_cast<std::int64_t>(std::min<std::uint64_t>(cycle_budget, INT64_MAX / 2));
    // The clamp keeps remaining far from INT64_MAX. It ends at most one instruction's cycles below
    // zero, so the subtraction never overflows.
    std::int64_t remaining = budget;
    // Counts completed instructions, including HALT and those that yield, but not an undefined
    // opcode.
    std::uint64_t executed = 0;
    StopReason reason = StopReason::none;

    // Helpers over the locals. An 8-bit value `v` combines with A; results are masked to 8 bits.
    auto add = [&](unsigned v, unsigned carry_in) {
        // Carry is bit 8 of the sum. For example, A=0xF0, v=0x20 and carry-in 1 give 0x111, so
        // carry is set and A=0x11.
        unsigned sum = a + v + carry_in;
        carry = sum > 0xFF;
        a = sum & 0xFF;
        zero = a == 0;
    };
    auto subtract = [&](unsigned v, unsigned borrow_in) {
        // Carry means borrow, taken before masking. For example, A=0x10 and v=0x20 set carry and
        // leave A=0xF0.
        unsigned difference = a - v - borrow_in;
        carry = a < v + borrow_in;
        a = difference & 0xFF;
        zero = a == 0;
    };
    auto compare = [&](unsigned v) {
        // Sets the flags as a subtraction without borrow would, and leaves A unchanged.
        carry = a < v;
        zero = a == v;
    };
    auto logic = [&](unsigned result) {
        // Carry is left alone. The mask matters for CPL and ASL, whose values go past 8 bits.
        a = result & 0xFF;
        zero = a == 0;
    };
    auto load_a = [&](unsigned v) {
        // Every caller passes an 8-bit value. Carry is left alone.
        a = v;
        zero = a == 0;
    };
    auto increment = [&](unsigned v) -> unsigned {
        // Wrapping from 0xFF to 0 sets both carry and zero.
        unsigned result = (v + 1) & 0xFF;
        carry = result == 0;
        zero = result == 0;
        return result;
    };
    auto decrement = [&](unsigned v) -> unsigned {
        // Carry is set when 0 wraps to 0xFF, and zero when v was 1.
        unsigned result = (v - 1) & 0xFF;
        carry = v == 0;
        zero = result == 0;
        return result;
    };
    auto memory_logic = [&](unsigned address, unsigned result) {
        // Only zero is updated; carry keeps its value.
        ram[address] = static_cast<std::uint8_t>(result);
        zero = (result & 0xFF) == 0;
    };
    // The CPU's cycle count at the end of the current instruction, for the IO bus.
    auto now = [&] { return cycles_ + static_cast<std::uint64_t>(budget - remaining); };
    // Returns whether the write was hooked (the loop then hands back to the caller).
    auto io_write = [&](unsigned port, unsigned value) {
        // Only the bits set in the IO mask take the new value. For example, mask 0x0F, old value
        // 0xA5 and written value 0x3C store 0xAC.
        io[port] = static_cast<std::uint8_t>((io[port] & ~iomask[port]) | (value & iomask[port]));
        if (hooks[port] & io_hook_write) [[unlikely]] {
            // The bus is told after the store. The cycle count already includes this instruction,
            // because the budget was charged at fetch.
            bus->written(static_cast<std::uint8_t>(port), now());
            return true;
        }
        return false;
    };
    auto io_read = [&](unsigned port) -> unsigned {
        if (hooks[port] & io_hook_read) [[unlikely]] {
            // A hooked read takes its value from the bus, and the stored IO byte is not consulted.
            return bus->read(static_cast<std::uint8_t>(port), now());
        }
        return io[port];
    };
    // CALL stores the 14-bit return address with C and Z in bits 15 and 14, low byte first.
    auto push_return = [&](unsigned return_address) {
        // The return stack grows upward in the 256-byte RAM, two bytes per call. For example,
        // return address 0x1234 with Z set stores 0x34, then 0x52.
        ram[psp] = static_cast<std::uint8_t>(return_address & 0xFF);
        ram[(psp + 1) & 0xFF] = static_cast<std::uint8_t>(((return_address >> 8) & 0x3F) | (zero ? 0x40 : 0) |
                                                          (carry ? 0x80 : 0));
        psp = (psp + 2) & 0xFF;
    };
    auto pop_return = [&](bool with_flags) {
        // Mirrors push_return. RET keeps the current flags; RETI and IPRET restore the saved ones.
        psp = (psp - 2) & 0xFF;
        unsigned high = ram[(psp + 1) & 0xFF];
        jump(((high & 0x3F) << 8) | ram[psp]);
        if (with_flags) {
            zero = (high & 0x40) != 0;
            carry = (high & 0x80) != 0;
        }
    };

    // The first instruction after run or step executes even on a breakpoint; the flag is looked at
    // only when a breakpoint is found.
    bool skip_breakpoint = ignore_first_breakpoint;
    while (remaining > 0) {
        // A non-zero byte in the breakpoint map stops the run before the fetch. PC stays on that
        // instruction, and no cycles are charged.
        if (break_page[offset] != 0 && !skip_breakpoint) {
            reason = StopReason::breakpoint;
            break;
        }
        // Cleared after the first instruction, so any later breakpoint stops the run.
        skip_breakpoint = false;
        const unsigned opcode = code_page[offset];
        const Decoded decoded = table[opcode];
        // The operand is fetched for every opcode, from the next byte in the same page.
        // Instructions without an operand ignore it.
        const unsigned operand = code_page[(offset + 1) & 0xFFu];
        // Fetch advances only the low 8 bits: an instruction never leaves its page by itself.
        offset = (offset + decoded.size) & 0xFFu;
        remaining -= decoded.cycles;
        // Address forms stay inside the current 4K block; [X+expr] wraps in the 256-byte RAM.
        auto target = [&] { return (page() & 0x3000u) | ((opcode & 0x0Fu) << 8) | operand; };
        // For example, X=0xF0 with operand 0x20 gives 0x10.
        auto indexed = [&] { return (x + operand) & 0xFFu; };

        switch (decoded.operation) {
        case Operation::undefined:
            // The step back relies on the one-byte size noted here. The cycles already charged
            // stay counted, while `executed` does not grow.
            offset = (offset - 1) & 0xFFu; // not executed: PC stays on the opcode (1 byte)
            reason = StopReason::undefined_opcode;
            goto stopped;
        case Operation::halt:
            // HALT counts as executed, and PC is left after it.
            reason = StopReason::halt;
            ++executed;
            goto stopped;
        case Operation::add_immediate:
            add(operand, 0);
            break;
        case Operation::add_direct:
            add(ram[operand], 0);
            break;
        case Operation::add_indexed:
            add(ram[indexed()], 0);
            break;
        case Operation::adc_immediate:
            add(operand, carry);
            break;
        case Operation::adc_direct:
            add(ram[operand], carry);
            break;
        case Operation::adc_indexed:
            add(ram[indexed()], carry);
            break;
        case Operation::sub_immediate:
            subtract(operand, 0);
            break;
        case Operation::sub_direct:
            subtract(ram[operand], 0);
            break;
        case Operation::sub_indexed:
            subtract(ram[indexed()], 0);
            break;
        case Operation::sbb_immediate:
            subtract(operand, carry);
            break;
        case Operation::sbb_direct:
            subtract(ram[operand], carry);
            break;
        case Operation::sbb_indexed:
            subtract(ram[indexed()], carry);
            break;
        case Operation::or_immediate:
            logic(a | operand);
            break;
        case Operation::or_direct:
            logic(a | ram[operand]);
            break;
        case Operation::or_indexed:
            logic(a | ram[indexed()]);
            break;
        case Operation::and_immediate:
            logic(a & operand);
            break;
        case Operation::and_direct:
            logic(a & ram[operand]);
            break;
        case Operation::and_indexed:
            logic(a & ram[indexed()]);
            break;
        case Operation::xor_immediate:
            logic(a ^ operand);
            break;
        case Operation::xor_direct:
            logic(a ^ ram[operand]);
            break;
        case Operation::xor_indexed:
            logic(a ^ ram[indexed()]);
            break;
        case Operation::cmp_immediate:
            compare(operand);
            break;
        case Operation::cmp_direct:
            compare(ram[operand]);
            break;
        case Operation::cmp_indexed:
            compare(ram[indexed()]);
            break;
        case Operation::mov_a_immediate:
            load_a(operand);
            break;
        case Operation::mov_a_direct:
            load_a(ram[operand]);
            break;
        case Operation::mov_a_indexed:
            load_a(ram[indexed()]);
            break;
        case Operation::mov_x_immediate:
            x = operand;
            break;
        case Operation::mov_x_direct:
            x = ram[operand];
            break;
        case Operation::ipret:
            // The result of the write is ignored. With a bus attached, IPRET always yields, hooked
            // or not.
            io_write(operand, a);
            pop_return(true);
            interrupts = true;
            if (bus != nullptr) {
                goto yield;
            }
            break;
        case Operation::xpage:
            // Moves to offset 0 of the next page, so page 0x3F00 wraps to 0x0000.
            jump(((current_pc() & 0x3F00u) + 0x100u) & 0x3FFFu);
            break;
        case Operation::nop:
            break;
        case Operation::inc_a:
            a = increment(a);
            break;
        case Operation::inc_x:
            x = increment(x);
            break;
        case Operation::inc_direct:
            ram[operand] = static_cast<std::uint8_t>(increment(ram[operand]));
            break;
        case Operation::inc_indexed:
            ram[indexed()] = static_cast<std::uint8_t>(increment(ram[indexed()]));
            break;
        case Operation::dec_a:
            a = decrement(a);
            break;
        case Operation::dec_x:
            x = decrement(x);
            break;
        case Operation::dec_direct:
            ram[operand] = static_cast<std::uint8_t>(decrement(ram[operand]));
            break;
        case Operation::dec_indexed:
            ram[indexed()] = static_cast<std::uint8_t>(decrement(ram[indexed()]));
            break;
        case Operation::iord:
            // Flags are unchanged.
            a = io_read(operand);
            break;
        case Operation::iowr:
            // Yields only when the write was hooked.
            if (io_write(operand, a)) {
                goto yield;
            }
            break;
        case Operation::pop_a:
            // The data stack grows downward: push pre-decrements and pop post-increments. For
            // example, pushing with DSP 0x00 stores at 0xFF.
            a = ram[dsp];
            dsp = (dsp + 1) & 0xFF;
            break;
        case Operation::pop_x:
            x = ram[dsp];
            dsp = (dsp + 1) & 0xFF;
            break;
        case Operation::push_a:
            dsp = (dsp - 1) & 0xFF;
            ram[dsp] = static_cast<std::uint8_t>(a);
            break;
        case Operation::push_x:
            dsp = (dsp - 1) & 0xFF;
            ram[dsp] = static_cast<std::uint8_t>(x);
            break;
        case Operation::swap_a_x:
            std::swap(a, x);
            break;
        case Operation::swap_a_dsp:
            // Exchanges A with the data stack pointer, leaving the flags as they are.
            std::swap(a, dsp);
            break;
        case Operation::mov_direct_a:
            ram[operand] = static_cast<std::uint8_t>(a);
            break;
        case Operation::mov_indexed_a:
            ram[indexed()] = static_cast<std::uint8_t>(a);
            break;
        case Operation::or_direct_a:
            memory_logic(operand, ram[operand] | a);
            break;
        case Operation::or_indexed_a:
            memory_logic(indexed(), ram[indexed()] | a);
            break;
        case Operation::and_direct_a:
            memory_logic(operand, ram[operand] & a);
            break;
        case Operation::and_indexed_a:
            memory_logic(indexed(), ram[indexed()] & a);
            break;
        case Operation::xor_direct_a:
            memory_logic(operand, ram[operand] ^ a);
            break;
        case Operation::xor_indexed_a:
            memory_logic(indexed(), ram[indexed()] ^ a);
            break;
        case Operation::iowx:
            if (io_write(indexed(), a)) {
                goto yield;
            }
            break;
        case Operation::cpl:
            logic(~a);
            break;
        case Operation::asl:
            // Bit 7 goes to carry, and zero comes from the shifted result.
            carry = (a & 0x80) != 0;
            logic(a << 1);
            break;
        case Operation::asr:
            carry = (a & 0x01) != 0;
            // Keeps the sign bit. For example, 0x81 gives 0xC0 with carry set.
            logic((a >> 1) | (a & 0x80));
            break;
        case Operation::rlc: {
            // Bit 7 is saved first, because the old carry must enter bit 0 before carry is
            // overwritten.
            bool out = (a & 0x80) != 0;
            logic((a << 1) | (carry ? 1 : 0));
            carry = out;
            break;
        }
        case Operation::rrc: {
            bool out = (a & 0x01) != 0;
            logic((a >> 1) | (carry ? 0x80 : 0));
            carry = out;
            break;
        }
        case Operation::ret:
            pop_return(false);
            break;
        case Operation::mov_a_x:
            load_a(x);
            break;
        case Operation::mov_x_a:
            x = a;
            break;
        case Operation::call_upper:
            // The return address is the PC after the fetch, which is the next instruction. The
            // target is then forced into the block 0x1000 to 0x1FFF.
            push_return(current_pc());
            jump(0x1000u | (target() & 0x0FFFu));
            break;
        case Operation::mov_psp_a:
            psp = a;
            break;
        case Operation::di:
            interrupts = false;
            break;
        case Operation::ei:
            interrupts = true;
            // With a bus attached, EI yields, as RETI does below.
            if (bus != nullptr) {
                goto yield;
            }
            break;
        case Operation::reti:
            pop_return(true);
            interrupts = true;
            if (bus != nullptr) {
                goto yield;
            }
            break;
        case Operation::jmp:
            jump(target());
            break;
        case Operation::call:
            push_return(current_pc());
            jump(target());
            break;
        case Operation::jz:
            if (zero) {
                jump(target());
            }
            break;
        case Operation::jnz:
            if (!zero) {
                jump(target());
            }
            break;
        case Operation::jc:
            if (carry) {
                jump(target());
            }
            break;
        case Operation::jnc:
            if (!carry) {
                jump(target());
            }
            break;
        case Operation::jacc:
            // Adds A within the 4K block. For example, target 0x1FF0 with A=0x20 gives 0x1010.
            jump((target() & 0x3000u) | ((target() + a) & 0x0FFFu));
            break;
        case Operation::index:
            // Reads the program byte at the address JACC would jump to, without touching the
            // flags.
            a = program[(target() & 0x3000u) | ((target() + a) & 0x0FFFu)];
            break;
        default:
            __builtin_unreachable(); // every Operation has its case above
        }
        // The instruction finished normally, so the loop checks the budget again.
        ++executed;
        continue;
    yield:
        // The instruction has finished and PC is already past it. Leaving here lets the caller
        // look at interrupts.
        ++executed;
        break;
    }
stopped:
    // Reached by goto, by a breakpoint, by a yield or when the budget runs out. All registers and
    // flags are written back the same way.
    registers_.a = static_cast<std::uint8_t>(a);
    registers_.x = static_cast<std::uint8_t>(x);
    registers_.psp = static_cast<std::uint8_t>(psp);
    registers_.dsp = static_cast<std::uint8_t>(dsp);
    registers_.pc = static_cast<std::uint16_t>(current_pc());
    registers_.carry = carry;
    registers_.zero = zero;
    registers_.interrupts_enabled = interrupts;
    // Can go past cycle_budget by up to the last instruction's cycles minus one.
    cycles_ += static_cast<std::uint64_t>(budget - remaining);
    instructions_ += executed;
    return reason;
}

} // namespace q8board
