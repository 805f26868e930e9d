// The serial port's error object: an error code of the port and the system's error number.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace cldb {

enum serial_error_code : std::uint32_t {
    serial_open_failed = 0x8000,
    serial_queue_sizes_failed = 0x8001,
    serial_event_mask_failed = 0x8002,
    serial_line_settings_failed = 0x8003,
    serial_read_failed = 0x8004,
    // Bytes kept arriving past the exchange's deadline without forming a reply (line noise, a wrong line
    // speed, a babbling device).
    serial_line_noise = 0x8005,
    // The user's Abort or the debugger's closing ended the exchange.
    serial_exchange_abandoned = 0x8006,
    // A reply frame held more data than the request can get back (a confused or hostile peer).
    serial_reply_too_long = 0x8007,
    serial_write_failed = 0x6004,
};

class serial_exception : public std::exception {
public:
    serial_exception(std::uint32_t code, std::int32_t system_error, std::string reason = {})
        : code_(code), system_error_(system_error), reason_(std::move(reason)) {}

    std::uint32_t code() const { return code_; }
    std::int32_t system_error() const { return system_error_; }
    // Why it failed, for the user (for example the device's permission or busy state).
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::uint32_t code_;
    std::int32_t system_error_;
    std::string reason_;
};

} // namespace cldb
