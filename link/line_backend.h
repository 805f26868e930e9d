// A serial line as the port object drives it: a real device or the simulated board. The port keeps the
// protocol and its error codes; a backend only moves bytes and line signals.
#pragma once

#include "base/protocol.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace cldb {

// The waits of a connection, set by how the board on the line starts (milliseconds of the engine's
// clock). A real board needs fixed settling times; the simulated board in this process tells the end of
// its start-up exactly through the ring indicator, so nothing longer is waited for.
struct start_up_timing {
    std::int64_t settle_after_open_ms = 3000; // the engine counts as ready no sooner after opening
    std::int64_t starting_poll_ms = 400;      // how often the engine looks at the lines until then
    std::int64_t reset_pulse_ms = 200;        // DTR and RTS held low to reset the board
    std::int64_t minimum_start_ms = 6000;     // a reset's start-up is never over sooner
    std::int64_t reset_poll_ms = 100;         // how often the ring indicator is read after a reset
};

class line_backend {
public:
    virtual ~line_backend() = default;

    // 8 data bits, no parity, 1 stop bit, output held while CTS is low. Throws serial_exception 0x8003.
    virtual void configure(std::int32_t baud_rate) = 0;
    // Sends the bytes with one write; returns how many went out. Throws serial_exception 0x6004.
    virtual std::size_t write(std::span<const std::uint8_t> bytes) = 0;
    // One received byte, waiting at most `timeout` of real time for it.
    virtual std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) = 0;
    // Whether a received byte is waiting.
    virtual bool byte_available() = 0;
    // Modem status bits (modem_bit), or -1 when the query failed.
    virtual int modem_status() = 0;
    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;
    // Drops received bytes not yet read.
    virtual void discard_input() = 0;
    // Called (from any thread) when a byte arrives or a modem line changes; may never be called by a
    // backend that cannot tell, since the engine also polls.
    virtual void set_line_event_signal(std::function<void()> signal) = 0;
    virtual start_up_timing start_up() const { return {}; }
    // Whether the board on this line is the simulated one in this process (it counts cycles, and its
    // boot button can be held through a reset). Only the simulated board's line says yes.
    virtual bool is_simulated() const { return false; }
    // Waits at most `longest` (real time) for the target to stop, while the host waits for a stop. A real
    // line returns at once: the next status exchange's own time paces the host's polls. The simulated
    // board answers instantly, so it returns when its target stops instead.
    virtual void wait_for_target_stop(std::chrono::nanoseconds longest) { (void)longest; }
    // Why the line is gone for good (a network connection its far end closed), or empty while it is
    // usable; a local device or the simulated board never says so.
    virtual std::string lost_reason() { return {}; }
};

// Opens the line of that name or throws serial_exception 0x8000 with the reason.
using line_backend_factory = std::function<std::unique_ptr<line_backend>(const std::string& name)>;

} // namespace cldb
