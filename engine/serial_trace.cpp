/*
 * Turns each frame the port reports into one text line and passes it to the host's trace sink.
 * serial_trace notes a steady-clock start time when it is built. on_frame measures the time since
 * that start and hands it, with the direction and the raw wire bytes, to trace_line. trace_line
 * writes a seconds.microseconds stamp, a direction mark and each byte as two upper-case hex
 * digits, and flags a read that is empty or has no closing marker.
 */
#include "engine/serial_trace.h"

#include "wire/frame.h"

#include <cstdio>

namespace cldb {

std::string trace_line(frame_direction direction, std::span<const std::uint8_t> wire_bytes,
                       std::chrono::nanoseconds elapsed) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    char stamp[32];
    // The whole microseconds are split into seconds and a six-digit fraction: 2500123 µs gives
    // "2.500123".
    std::snprintf(stamp, sizeof stamp, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    std::string line = stamp;
    line += direction == frame_direction::sent ? " >" : " <";
    if (wire_bytes.empty()) {
        return line + " (nothing)";
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    // Three characters per byte (a space and two digits), plus room for the 12 characters of "
    // (cut short)".
    line.reserve(line.size() + 3 * wire_bytes.size() + 12);
    for (std::uint8_t byte : wire_bytes) {
        line += ' ';
        line += digits[byte >> 4];
        line += digits[byte & 0x0F];
    }
    // A reply read ends with ESC E; anything else came cut short.
    const std::size_t count = wire_bytes.size();
    // Only received frames are checked. A read with fewer than two bytes, or one not ending in
    // wire::escape followed by wire::end_marker, is marked as cut short.
    if (direction == frame_direction::received &&
        (count < 2 || wire_bytes[count - 2] != wire::escape || wire_bytes[count - 1] != wire::end_marker)) {
        line += " (cut short)";
    }
    return line;
}

serial_trace::serial_trace(trace_sink& sink) : sink_(sink), start_(std::chrono::steady_clock::now()) {}

void serial_trace::on_frame(frame_direction direction, std::span<const std::uint8_t> wire_bytes) {
    sink_.trace_line(trace_line(direction, wire_bytes, std::chrono::steady_clock::now() - start_));
}

} // namespace cldb
