// The serial trace: each frame the port writes or reads, as one line for the host's trace sink
// ("debug serial", nimbrel --console --trace). Line format, documented in docs/serial-link.md:
//   SECONDS.MICROS > 1B 43 01 1B 45      a frame sent to the board, bytes as on the wire (escapes kept)
//   SECONDS.MICROS < 1B 52 00 ... 1B 45  a reply read (cut short or (nothing) when the read ended early)
// The time stamp counts real time from the engine's start.
#pragma once

#include "engine/engine_host.h"
#include "link/frame_observer.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace cldb {

// One trace line (without its line end) for the frame seen `elapsed` after the trace began.
std::string trace_line(frame_direction direction, std::span<const std::uint8_t> wire_bytes,
                       std::chrono::nanoseconds elapsed);

class serial_trace : public frame_observer {
public:
    explicit serial_trace(trace_sink& sink);
    void on_frame(frame_direction direction, std::span<const std::uint8_t> wire_bytes) override;

private:
    trace_sink& sink_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace cldb
