// Instructions per host second of the Q8 CPU running a long loop on the simulated board (breakpoint
// checking on, as when debugging), plain and with the chip's tick interrupt taken every 1.024 ms,
// against simavr running a comparable AVR loop in the same run.
// Both sides are timed in CPU seconds of the host. Usage: board_bench [seconds] [--simavr ELF INSTRUCTIONS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/time.h>

#include "board/board.h"

namespace {

using namespace q8board;
using Clock = std::chrono::steady_clock;

// CPU seconds used by this process or by its finished children: on a shared machine they measure the
// work itself, where wall time would also count the time other jobs held the cores.
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// 0000h: INC [21h] / ADD A,[21h] / DEC X / JNZ 0000h / INC [22h] / JMP 0000h
// Four instructions in the inner pass, as in the AVR loop (inc, add, sbiw, brne).
const std::vector<std::uint8_t> q8_loop = {0x23, 0x21, 0x02, 0x21, 0x26, 0xB0, 0x00, 0x23, 0x22, 0x80, 0x00};

// The same loop at 0040h under the tick interrupt: 0000h JMP 0020h; 0004h (tick) JMP 0060h;
// 0020h MOV A,02h / IOWR GLOBAL_IE / EI / JMP 0040h; 0060h INC [23h] / IOWR WDT_CLR / RETI.
std::vector<std::uint8_t> q8_interrupt_loop() {
    std::vector<std::uint8_t> code(0x70, 0x20);
    auto put = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), code.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(0x00, {0x80, 0x20});
    put(0x04, {0x80, 0x60});
    put(0x20, {0x19, 0x02, 0x2A, 0x20, 0x72, 0x80, 0x40});
    put(0x40, {0x23, 0x21, 0x02, 0x21, 0x26, 0xB0, 0x40, 0x23, 0x22, 0x80, 0x40});
    put(0x60, {0x23, 0x23, 0x2A, 0x26, 0x73});
    return code;
}

struct Rate {
    double per_cpu_second;
    double per_wall_second;
};

Rate q8_instructions_per_second(double seconds, const std::vector<std::uint8_t>& program,
                                double& cycles_per_instruction, std::uint8_t& interrupts) {
    auto clock = std::make_shared<ManualBoardClock>();
    BoardOptions options;
    options.max_cycles_per_call = 12'000'000; // one board second per call
    Board board(clock, options);
    clock->advance(std::chrono::seconds(3));
    board.write_memory('A', 0, program);
    // Breakpoints are set, as while debugging, just not on the loop.
    board.write_memory('B', 0x0100, std::vector<std::uint8_t>{1});
    board.write_memory('B', 0x0200, std::vector<std::uint8_t>{1});
    board.with_target([](Target& target) { target.run(); });

    double start = cpu_seconds(RUSAGE_SELF);
    auto wall_start = Clock::now();
    std::uint64_t instructions = 0, cycles = 0;
    double elapsed = 0;
    do {
        clock->advance(std::chrono::seconds(1));
        board.with_target([&](Target& target) {
            instructions = target.cpu.instructions();
            cycles = target.cpu.cycles();
            interrupts = target.memory.data[0x23];
        });
        elapsed = cpu_seconds(RUSAGE_SELF) - start;
    } while (elapsed < seconds);
    if (board.with_target([](Target& target) { return !target.running(); })) {
        std::fprintf(stderr, "board_bench: the Q8 loop stopped unexpectedly\n");
        std::exit(1);
    }
    double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    cycles_per_instruction = static_cast<double>(cycles) / static_cast<double>(instructions);
    return {static_cast<double>(instructions) / elapsed, static_cast<double>(instructions) / wall};
}

Rate simavr_instructions_per_second(const std::string& elf, double instructions) {
    std::string command = "simavr -m atmega328p -f 16000000 '" + elf + "' >/dev/null 2>&1";
    double start = cpu_seconds(RUSAGE_CHILDREN);
    auto wall_start = Clock::now();
    int status = std::system(command.c_str());
    double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    double elapsed = cpu_seconds(RUSAGE_CHILDREN) - start;
    if (status != 0) {
        std::fprintf(stderr, "board_bench: simavr failed (status %d): %s\n", status, command.c_str());
        std::exit(1);
    }
    return {instructions / elapsed, instructions / wall};
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 3.0;
    std::string elf;
    double avr_instructions = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--simavr" && i + 2 < argc) {
            elf = argv[++i];
            avr_instructions = std::atof(argv[++i]);
        } else if (std::atof(arg.c_str()) > 0) {
            seconds = std::atof(arg.c_str());
        } else {
            std::fprintf(stderr, "usage: board_bench [seconds] [--simavr ELF INSTRUCTIONS]\n");
            return 2;
        }
    }

    double cpi = 0, interrupt_cpi = 0;
    std::uint8_t interrupts = 0, unused = 0;
    Rate q8 = q8_instructions_per_second(seconds, q8_loop, cpi, unused);
    Rate q8_interrupts = q8_instructions_per_second(seconds, q8_interrupt_loop(), interrupt_cpi, interrupts);
    if (interrupts == 0) {
        std::fprintf(stderr, "board_bench: the interrupt loop took no tick interrupt\n");
        return 1;
    }
    double chip = internal_oscillator_hz / cpi;
    std::printf("Q8 simulated CPU: %.1f million instructions per CPU second, %.1f per wall second "
                "(breakpoint checks on)\n",
                q8.per_cpu_second / 1e6, q8.per_wall_second / 1e6);
    std::printf(
        "real Q8 chip at 12 MHz on this loop: %.2f million instructions per second; simulator %.0fx faster\n",
        chip / 1e6, q8.per_cpu_second / chip);
    std::printf("Q8 simulated CPU with the tick interrupt (every 1.024 ms of target time): %.1f million "
                "instructions per CPU second, %.1f per wall second\n",
                q8_interrupts.per_cpu_second / 1e6, q8_interrupts.per_wall_second / 1e6);
    if (!elf.empty()) {
        Rate avr = simavr_instructions_per_second(elf, avr_instructions);
        std::printf("simavr: %.1f million instructions per CPU second, %.1f per wall second\n",
                    avr.per_cpu_second / 1e6, avr.per_wall_second / 1e6);
        std::printf("ratio Q8 simulator / simavr: %.2f in CPU time, %.2f in wall time (target at least 2)\n",
                    q8.per_cpu_second / avr.per_cpu_second, q8.per_wall_second / avr.per_wall_second);
        std::printf(
            "ratio Q8 simulator with interrupts / simavr: %.2f in CPU time, %.2f in wall time (target at "
            "least 2)\n",
            q8_interrupts.per_cpu_second / avr.per_cpu_second,
            q8_interrupts.per_wall_second / avr.per_wall_second);
    }
    return 0;
}
