// The port's hook for whoever watches the line: every frame written and every reply read, as the bytes
// went over the wire. The serial trace hangs on it; the link knows nothing of where a trace goes.
#pragma once

#include <cstdint>
#include <span>

namespace cldb {

enum class frame_direction { sent, received };

class frame_observer {
public:
    virtual ~frame_observer() = default;
    // Called on the thread of the exchange, inside it: sent after the write, received once the reply
    // frame is complete or its read has ended without one (then the bytes that did come, maybe none).
    virtual void on_frame(frame_direction direction, std::span<const std::uint8_t> wire_bytes) = 0;
};

} // namespace cldb
