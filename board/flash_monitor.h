// The board's flash monitor mode: the seven one-byte commands (status, dump, program, goto, baud, crc,
// enable) acting on the flash store, with the busy time of a page program and the boot-range lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board/clock.h"
#include "board/flash_store.h"
#include "wire/monitor.h"

namespace q8board {

// Command codes; an accepted request is answered with its own code first.
inline constexpr std::uint8_t monitor_status = wire::monitor::status;
inline constexpr std::uint8_t monitor_dump = wire::monitor::dump;
inline constexpr std::uint8_t monitor_program = wire::monitor::program;
inline constexpr std::uint8_t monitor_goto = wire::monitor::go_to;
inline constexpr std::uint8_t monitor_baud = wire::monitor::baud;
inline constexpr std::uint8_t monitor_crc = wire::monitor::crc;
inline constexpr std::uint8_t monitor_enable = wire::monitor::enable;

// A refused request is answered with two bytes: monitor_refused and one of the reasons below. It never
// starts with a command code, so the host cannot take it for an accepted reply. A request that starts
// with no command code at all gets no reply.
inline constexpr std::uint8_t monitor_refused = wire::monitor::refused;
inline constexpr std::uint8_t refused_malformed = 0x02; // wrong length or argument
inline constexpr std::uint8_t refused_checksum = 0x03;
inline constexpr std::uint8_t refused_out_of_range = 0x04;
inline constexpr std::uint8_t refused_busy = 0x05;            // a page program is still running
inline constexpr std::uint8_t refused_write_protected = 0x06; // boot range without "enable"
inline constexpr std::uint8_t refused_module_check = 0x07;    // goto: no module starts there, or bad CRC

// Status reply bits.
inline constexpr std::uint8_t monitor_ready_bit = wire::monitor::ready_bit;
inline constexpr std::uint8_t monitor_enabled_bit = wire::monitor::enabled_bit;
inline constexpr std::uint8_t monitor_busy_bit = wire::monitor::busy_bit;

inline constexpr std::uint32_t flash_page_size = 256;
inline constexpr std::uint32_t boot_range_end = 0x4000; // writable only after "enable"
inline constexpr std::uint32_t max_dump_length = 0x400; // keeps a reply well inside the host's buffer
inline constexpr std::uint32_t firmware_entry = 0x4600;
inline constexpr std::uint32_t boot_entry = 0x400;

// Line speeds selected by the baud command's rate index.
std::optional<std::uint32_t> monitor_baud_rate(std::uint8_t index);

class FlashMonitor {
public:
    using duration = BoardClock::duration;

    FlashMonitor(FlashStore& flash, duration page_program_time);

    // What one request does: the reply data, and what the board does once the reply is on its way.
    struct Answer {
        std::vector<std::uint8_t> reply;            // empty: no reply at all
        std::optional<std::uint32_t> new_baud_rate; // switch the line after the reply
        bool start_firmware = false;                // goto the firmware entry
        bool restart_monitor = false;               // goto the boot code entry
    };
    // `baud_rate` is the line's current speed: the request's own transfer time counts towards a page
    // program under way, so a host polling status sees it end even when board time stands still.
    Answer answer(std::span<const std::uint8_t> request, duration now, std::uint32_t baud_rate);

    // A reset or a fresh start of the monitor: programming locked again, no operation under way.
    void restart(duration now);
    bool busy(duration now);
    bool enabled() const { return enabled_; }

private:
    void settle(duration now);
    std::vector<std::uint8_t> status() const;
    std::vector<std::uint8_t> dump(std::span<const std::uint8_t> request) const;
    std::vector<std::uint8_t> program(std::span<const std::uint8_t> request);
    Answer go_to(std::span<const std::uint8_t> request) const;
    std::vector<std::uint8_t> crc(std::span<const std::uint8_t> request) const;

    FlashStore& flash_;
    duration page_program_time_;
    duration busy_remaining_{};
    duration settled_at_{};
    bool enabled_ = false;
};

} // namespace q8board
