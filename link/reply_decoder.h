// The receive side of the wire protocol: turns the bytes of the line into the data of one reply frame
// (ESC R ... ESC E, with ESC ESC for a data byte 0x1B). Bytes outside a frame are skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cldb {

class reply_decoder {
public:
    static constexpr std::size_t capacity = 1980;
    // Past this many bytes since the last reset the overflow flag is set (it is never read).
    static constexpr std::size_t counter_limit = 2000;

    void reset();
    void feed(std::uint8_t byte);
    bool complete() const { return frame_complete_; }
    std::size_t size() const { return count_; }
    const std::uint8_t* data() const { return buffer_.data(); }
    bool overflow() const { return overflow_; }
    // Whether the frame held more data bytes than the buffer keeps (the rest were dropped).
    bool truncated() const { return truncated_; }

private:
    void store(std::uint8_t byte);

    std::size_t count_ = 0;
    bool escape_pending_ = false;
    bool inside_frame_ = false;
    bool frame_complete_ = false;
    bool overflow_ = false;
    bool truncated_ = false;
    std::size_t received_ = 0;
    std::array<std::uint8_t, capacity> buffer_{};
};

} // namespace cldb
