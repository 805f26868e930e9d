// The board on a pseudo-terminal: a debugger, a terminal or ser2net opens the slave side as a serial
// device. A pty has no modem lines, so the board is simply started; the line speed is the pty's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <termios.h>

#include "board/serve/board_host.h"
#include "board/serve/stop_signals.h"

namespace q8board::serve {

class PtyServer {
public:
    // A new pseudo-terminal in raw mode (8N1) at `baud_rate`; nothing, with `error` set, when none
    // can be made or the speed is not one a terminal can be set to.
    static std::unique_ptr<PtyServer> open(std::uint32_t baud_rate, std::string& error);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // The slave device path (/dev/pts/N) for the other program to open.
    const std::string& path() const { return path_; }

    // Serves the board until a stop is requested; false when waiting failed. Whatever the other side sends
    // goes to the board at the speed it set on the pty. Bytes the board sends while no program has the
    // pty open are lost; once the loop sees a program close it, what was still in transit is dropped.
    bool run(BoardHost& host, const StopSignals& stop);

private:
    PtyServer(int master, std::string path) : master_(master), path_(std::move(path)) {}
    bool slave_open() const;
    void follow_line_speed(Board& board);

    int master_;
    std::string path_;
    std::uint32_t host_baud_rate_ = 0;
};

// Bit rates and the termios speed codes that stand for them; 0 and B0 for the ones without a code.
speed_t speed_code(std::uint32_t bits_per_second);
std::uint32_t bits_per_second(speed_t code);

} // namespace q8board::serve
