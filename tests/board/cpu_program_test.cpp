// Small Q8 programs on the CPU core: loops with cycle totals, breakpoints, HALT, undefined opcodes,
// straddling a page end, XPAGE and the 4K blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "board/cpu.h"

namespace q8board {
namespace {

class ProgramTest : public ::testing::Test {
protected:
    TargetMemory memory;
    Cpu cpu{memory};

    void load(std::uint16_t address, const std::vector<std::uint8_t>& code) {
        std::copy(code.begin(), code.end(), memory.program.begin() + address);
    }
};

// Counts [10h] up to 100: MOV A,00h / MOV [10h],A / loop: INC [10h] / MOV A,[10h] / CMP A,64h / JNZ loop /
// HALT
const std::vector<std::uint8_t> count_to_100 = {0x19, 0x00, 0x31, 0x10, 0x23, 0x10, 0x1A,
                                                0x10, 0x16, 0x64, 0xB0, 0x04, 0x00};

TEST_F(ProgramTest, LoopRunsToHaltWithExactCycleCount) {
    load(0, count_to_100);
    EXPECT_EQ(cpu.run(1'000'000, true), StopReason::halt);
    EXPECT_EQ(memory.data[0x10], 100);
    EXPECT_EQ(cpu.registers().pc, 0x0D);
    EXPECT_TRUE(cpu.registers().zero);
    // 4 + 5 before the loop, 100 passes of INC 7 + MOV 5 + CMP 5 + JNZ 5, then HALT 7.
    EXPECT_EQ(cpu.cycles(), 4u + 5u + 100u * 22u + 7u);
    EXPECT_EQ(cpu.instructions(), 2u + 400u + 1u);
}

TEST_F(ProgramTest, BudgetEndsBetweenInstructionsAndResumes) {
    load(0, count_to_100);
    EXPECT_EQ(cpu.run(100, true), StopReason::none);
    EXPECT_GE(cpu.cycles(), 100u);
    EXPECT_LT(cpu.cycles(), 100u + 14u);
    EXPECT_EQ(cpu.run(1'000'000, true), StopReason::halt);
    EXPECT_EQ(memory.data[0x10], 100);
    EXPECT_EQ(cpu.cycles(), 4u + 5u + 100u * 22u + 7u);
}

TEST_F(ProgramTest, BreakpointStopsBeforeTheInstructionAndIsSkippedWhenResuming) {
    load(0, count_to_100);
    memory.breakpoints.set(0x06, true); // MOV A,[10h] inside the loop
    EXPECT_EQ(cpu.run(1'000'000, false), StopReason::breakpoint);
    EXPECT_EQ(cpu.registers().pc, 0x06);
    EXPECT_EQ(memory.data[0x10], 1);
    EXPECT_EQ(cpu.run(1'000'000, true), StopReason::breakpoint);
    EXPECT_EQ(memory.data[0x10], 2);
    // Without skipping, the breakpoint at PC holds the target where it is.
    std::uint64_t cycles = cpu.cycles();
    EXPECT_EQ(cpu.run(1'000'000, false), StopReason::breakpoint);
    EXPECT_EQ(cpu.cycles(), cycles);
    // A step ignores it.
    EXPECT_EQ(cpu.step(), StopReason::none);
    EXPECT_EQ(cpu.registers().pc, 0x08);
}

// Breakpoints at the edges of the address range, with every program byte a NOP (execution wraps
// within its page) unless the case places other code.
struct BreakpointCase {
    const char* what;
    std::uint32_t breakpoint;
    std::uint16_t start;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> code;
    StopReason stop;
    std::uint16_t pc_after; // where the target stops (for StopReason::none: not checked)
};

TEST_F(ProgramTest, BreakpointsAtTheEdgesOfTheAddressRange) {
    const std::vector<BreakpointCase> cases = {
        {"address 0, reached by wrapping in page 0", 0x0000, 0x0080, {}, StopReason::breakpoint, 0x0000},
        {"address 0, reached by XPAGE from 3FFFh",
         0x0000,
         0x3FFE,
         {{0x3FFF, 0x1F}},
         StopReason::breakpoint,
         0x0000},
        {"last byte of a page", 0x00FF, 0x0000, {}, StopReason::breakpoint, 0x00FF},
        {"last address the PC reaches", 0x3FFF, 0x3F00, {}, StopReason::breakpoint, 0x3FFF},
        {"a jump back onto the breakpoint the run started on",
         0x1000,
         0x1000,
         {{0x1000, 0x80}, {0x1001, 0x00}},
         StopReason::breakpoint,
         0x1000},
        // The map's upper half (4000h-7FFFh) lies beyond the 14-bit PC: no address stops there.
        {"4000h is not address 0", 0x4000, 0x0080, {}, StopReason::none, 0},
        {"last byte of the map", 0x7FFF, 0x3F00, {}, StopReason::none, 0},
    };
    for (const BreakpointCase& c : cases) {
        SCOPED_TRACE(c.what);
        memory = TargetMemory{};
        std::fill(memory.program.begin(), memory.program.end(), std::uint8_t{0x20});
        for (auto [address, byte] : c.code) {
            memory.program[address] = byte;
        }
        ASSERT_TRUE(memory.breakpoints.set(c.breakpoint, true));
        cpu.reset();
        cpu.registers().pc = c.start;
        // Two passes round a page at most; starting on the breakpoint itself does not stop.
        EXPECT_EQ(cpu.run(2 * 256 * 4, true), c.stop);
        if (c.stop == StopReason::breakpoint) {
            EXPECT_EQ(cpu.registers().pc, c.pc_after);
        }
    }
}

TEST_F(ProgramTest, BreakpointMapTakesAddressesOfItsAreaOnly) {
    EXPECT_TRUE(memory.breakpoints.set(0x7FFF, true));
    EXPECT_TRUE(memory.breakpoints.at(0x7FFF));
    EXPECT_FALSE(memory.breakpoints.set(0x8000, true));
    EXPECT_FALSE(memory.breakpoints.at(0x8000));
    EXPECT_EQ(memory.area('B').size(), 0x8000u);
    // The area's bytes and the map are one: any non-zero byte is a breakpoint.
    memory.area('B')[0x0005] = 0x5A;
    EXPECT_TRUE(memory.breakpoints.at(0x0005));
    memory.breakpoints.clear();
    EXPECT_FALSE(memory.breakpoints.at(0x0005));
    EXPECT_FALSE(memory.breakpoints.at(0x7FFF));
}

TEST_F(ProgramTest, UndefinedOpcodeStopsWithoutExecuting) {
    load(0, {0x20, 0x20, 0x74});
    EXPECT_EQ(cpu.run(1000, true), StopReason::undefined_opcode);
    EXPECT_EQ(cpu.registers().pc, 2);
    EXPECT_EQ(cpu.cycles(), 8u);
    EXPECT_EQ(cpu.run(1000, true), StopReason::undefined_opcode);
    EXPECT_EQ(cpu.registers().pc, 2);
}

TEST_F(ProgramTest, StraddlingTwoByteInstructionTakesItsOperandFromThePageStart) {
    // MOV A,... at 00FFh: the operand byte is 0000h's, not 0100h's, and execution wraps to 0001h.
    load(0x0000, {0x20});
    load(0x00FF, {0x19, 0x55});
    cpu.registers().pc = 0xFF;
    cpu.step();
    EXPECT_EQ(cpu.registers().a, 0x20);
    EXPECT_EQ(cpu.registers().pc, 0x0001);
}

TEST_F(ProgramTest, XpageCarriesExecutionIntoTheNextPage) {
    // As the assembler lays out code: NOP at 00FEh, XPAGE at 00FFh, the next instruction at 0100h.
    load(0x00FE, {0x20, 0x1F, 0x19, 0x42, 0x00});
    cpu.registers().pc = 0xFE;
    EXPECT_EQ(cpu.run(1000, true), StopReason::halt);
    EXPECT_EQ(cpu.registers().a, 0x42);
    EXPECT_EQ(cpu.registers().pc, 0x0103);
}

TEST_F(ProgramTest, CallsReachTheUpperBlockAndReturnWithFlagsOnlyThroughReti) {
    // 0000h: MOV PSP,A (A=40h) / CALL 1800h (5n) / HALT. 1800h: JMP 1F00h stays in the upper block.
    // 1F00h: ADD A,0C0h (sets C and Z) / RET. RET restores PC, keeps the flags RET found.
    load(0x0000, {0x60, 0x58, 0x00, 0x00});
    load(0x1800, {0x8F, 0x00});
    load(0x1F00, {0x01, 0xC0, 0x3F});
    cpu.registers().a = 0x40;
    EXPECT_EQ(cpu.run(1000, true), StopReason::halt);
    EXPECT_EQ(cpu.registers().pc, 0x0004);
    EXPECT_EQ(cpu.registers().psp, 0x40);
    EXPECT_EQ(memory.data[0x40], 0x03);
    EXPECT_EQ(memory.data[0x41], 0x00);
    EXPECT_TRUE(cpu.registers().carry);
    EXPECT_TRUE(cpu.registers().zero);
    EXPECT_EQ(cpu.cycles(), 4u + 10u + 5u + 4u + 8u + 7u);

    // The same call returning with RETI takes the flags saved by the call (both clear).
    load(0x1F02, {0x73});
    cpu.reset();
    cpu.registers().a = 0x40;
    EXPECT_EQ(cpu.run(1000, true), StopReason::halt);
    EXPECT_FALSE(cpu.registers().carry);
    EXPECT_FALSE(cpu.registers().zero);
    EXPECT_TRUE(cpu.registers().interrupts_enabled);
}

TEST_F(ProgramTest, CallInsideTheUpperBlockStaysThere) {
    // CALL 9n from 1000h keeps PC bit 12: CALL 0234h encoded at 1000h lands on 1234h.
    load(0x1000, {0x92, 0x34});
    load(0x1234, {0x00});
    cpu.registers().pc = 0x1000;
    EXPECT_EQ(cpu.run(1000, true), StopReason::halt);
    EXPECT_EQ(cpu.registers().pc, 0x1235);
    EXPECT_EQ(memory.data[0x00], 0x02);
    EXPECT_EQ(memory.data[0x01], 0x10);
}

TEST_F(ProgramTest, DataStackAndCallStackShareRamWithoutClashing) {
    // PUSH A / PUSH X / POP A / POP X swaps A and X through the data stack below DSP.
    load(0, {0x2D, 0x2E, 0x2B, 0x2C, 0x00});
    cpu.registers().a = 1;
    cpu.registers().x = 2;
    cpu.registers().dsp = 0x00;
    EXPECT_EQ(cpu.run(100, true), StopReason::halt);
    EXPECT_EQ(cpu.registers().a, 2);
    EXPECT_EQ(cpu.registers().x, 1);
    EXPECT_EQ(cpu.registers().dsp, 0x00);
    EXPECT_EQ(memory.data[0xFF], 1);
    EXPECT_EQ(memory.data[0xFE], 2);
}

} // namespace
} // namespace q8board
