// The simulated development board: the host side of its serial line (thread-safe), and test access to
// its record of frames, faults, boot button, memories, registers and status word.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/clock.h"
#include "board/firmware_protocol.h"
#include "board/flash_monitor.h"
#include "board/line.h"
#include "board/target.h"

namespace q8board {

enum class BoardMode {
    firmware,      // the emulator: answers emulator requests and memory packets
    flash_monitor, // entered by a reset with the boot button held: the seven flash monitor commands
};

struct BoardOptions {
    BoardClock::duration start_up_time = std::chrono::seconds(2); // ring indicator after power-up and reset
    std::uint32_t baud_rate = 57600;                              // the board's line speed at power-up
    // Catch-up bound: at most this many target cycles run per call, so an endless loop costs little host
    // time; a target that falls further behind its clock drops the rest.
    std::uint64_t max_cycles_per_call = 4'000'000;
    // Reply bytes take their transfer time at the line speed (about 174 us a byte at 57600 bit/s).
    // Off by default, so replies are there at once.
    bool transfer_time = false;
    // Where "X" "V" may write waveform files (see WaveformFiles), and the folder for named ones.
    WaveformFiles waveform_files = WaveformFiles::none;
    std::string waveform_folder;
    // How long a flash page program keeps the monitor's busy bit set.
    BoardClock::duration flash_page_program_time = std::chrono::milliseconds(20);
    // How many received frames the board keeps for frame_record() (the newest); 0 keeps none.
    std::size_t frame_record_limit = LineModel::default_record_limit;
};

class Board {
public:
    using duration = BoardClock::duration;

    explicit Board(std::shared_ptr<BoardClock> clock = std::make_shared<SteadyBoardClock>(),
                   BoardOptions options = {});

    // --- Host side of the line. Every call is safe from any thread.

    // Bytes as the host sends them (one frame or part of one); complete frames are answered at once.
    void write(std::span<const std::uint8_t> bytes);
    // Reply bytes: returns as soon as at least one byte has arrived (up to `max_bytes` of those that
    // have), or empty after `timeout` of board time without any.
    std::vector<std::uint8_t> read(std::size_t max_bytes, duration timeout);
    // One reply byte (0-255), or -1 when none arrived within the time-out.
    int read_byte(duration timeout);
    // The board time at which the next reply byte arrives, or nothing when no reply byte is on its way
    // (lets a serving loop sleep until then instead of polling).
    std::optional<duration> next_reply_byte();
    // Returns as soon as the target is not running (true), or after `longest` of board time with it still
    // running (false). Lets a host that waits for a stop wake on it instead of polling at a fixed pace.
    bool wait_for_stop(duration longest);
    // CTS 0x10, DSR 0x20, ring 0x40, carrier detect 0x80.
    std::uint8_t modem_status();
    // Dropping both DTR and RTS holds the board in reset; raising either again restarts it.
    void set_dtr(bool on);
    void set_rts(bool on);
    void set_lines(bool dtr, bool rts);
    // The host's line speed; bytes are lost while it differs from the board's.
    void set_baud_rate(std::uint32_t bits_per_second);
    std::uint32_t board_baud_rate() const;
    // Reply bytes on their way to the host and not yet read: a serving loop stops taking requests while
    // too many wait, as a real line's flow would.
    std::size_t queued_reply_bytes() const;

    // --- Test access.

    std::vector<std::vector<std::uint8_t>> frame_record() const;
    void clear_frame_record();
    void add_fault(const ReplyFault& fault);
    void clear_faults();
    // Whether the flash monitor is programming a page (its busy bit).
    bool flash_busy();
    // Held during a reset, the board comes up in the flash monitor.
    void set_boot_button(bool held);
    bool boot_button() const;
    BoardMode mode() const;
    bool starting_up();

    std::uint32_t status_word();
    Registers registers();
    void set_registers(const Registers& registers);
    // Bytes of a memory area by its code ('A' program, 'B' breakpoint, 'C' data, ...); out-of-range
    // parts are left out of a read and refused by a write (returns false).
    std::vector<std::uint8_t> read_memory(char area, std::uint32_t address, std::size_t count);
    bool write_memory(char area, std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Catches up with the clock, then runs `f(target)` with the board locked: direct access to CPU,
    // memories, flash and options. `f` must not call back into the board (the lock is not recursive).
    template <typename F>
    auto with_target(F&& f) {
        std::lock_guard lock(mutex_);
        catch_up();
        return f(target_);
    }

    // Programs a personality file (NANO, MICRO, FPGA modules) into flash and loads it, as a firmware
    // update would. Returns an empty string, or what is wrong (flash then stays as it was).
    std::string install_netlist(std::span<const std::uint8_t> personality);

    BoardClock& clock() { return *clock_; }

private:
    // The private helpers run with the lock held.
    void catch_up();
    void restart_board();
    void apply_lines(bool dtr, bool rts);
    void serve_monitor(std::span<const std::uint8_t> payload, duration now);

    std::shared_ptr<BoardClock> clock_;
    BoardOptions options_;
    mutable std::mutex mutex_;
    LineModel line_;
    Target target_;
    bool boot_button_ = false;
    FirmwareProtocol firmware_;
    FlashMonitor monitor_;
    BoardMode mode_ = BoardMode::firmware;
    bool dtr_ = true;
    bool rts_ = true;
    duration synced_at_{};
    double cycle_debt_ = 0.0; // cycles due but not yet run (fractions of a cycle carried over)
};

} // namespace q8board
