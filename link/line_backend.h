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
};

// Opens the line of that name or throws serial_exception 0x8000 with the reason.
using line_backend_factory = std::function<std::unique_ptr<line_backend>(const std::string& name)>;

} // namespace cldb
