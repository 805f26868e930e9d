// A board on the network for the window's tests: q8board --listen in its own process, and a program
// that runs for ever (so the target is running when the board goes away).
#pragma once

#include "../board/program_process.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace nimbrel_test {

// The engine runs twice as fast as real time: the connection's waits (6 s, then up to 15 s for the
// ring indicator) stay longer than the 2 s start-up of a board in another process.
inline constexpr double remote_clock_factor = 2.0;
// The label "never" of spin_program (never reached: a breakpoint there never stops the run).
inline constexpr std::uint32_t spin_never_reached = 0x0005;

inline const char* const spin_program = R"(; counts A up for ever; "never" is not reached.
        cpu     89601
        cseg
start:  mov     a, 0
spin:   inc     a
        jmp     spin
never:  halt
)";

// q8board --listen on `where` ("127.0.0.1:0" for any free port); `address` gets the HOST:PORT it
// serves (empty when it did not start).
inline std::unique_ptr<q8board::testing::ProgramProcess> start_remote_board(const std::string& where,
                                                                            std::string& address) {
    auto board = std::make_unique<q8board::testing::ProgramProcess>(
        std::vector<std::string>{q8board::testing::q8board_program(), "--listen", where});
    address = board->read_line(std::chrono::seconds(20)).value_or("");
    return board;
}

// Assembles spin_program with its listing and symbols in `folder`; the path of its ROM file, or empty.
inline std::string assemble_spin(const std::filesystem::path& folder) {
    std::ofstream(folder / "spin.asm") << spin_program;
    QProcess marlox;
    marlox.setWorkingDirectory(QString::fromStdString(folder.string()));
    marlox.start(Q8_BINARY_DIR "/bin/marlox", {"-s", "spin.asm"});
    if (!marlox.waitForFinished(30000) || marlox.exitCode() != 0) {
        ADD_FAILURE() << marlox.readAllStandardOutput().toStdString();
        return {};
    }
    return (folder / "spin.rom").string();
}

} // namespace nimbrel_test
