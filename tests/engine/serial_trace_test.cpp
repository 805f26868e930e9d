// The serial trace's line format: time stamp, direction, the bytes as on the wire (escapes kept), and
// what a reply read that ended early looks like.
#include "engine/serial_trace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SerialTrace, LinesShowTimeDirectionAndWireBytes) {
    using namespace std::chrono_literals;
    const struct {
        cldb::frame_direction direction;
        std::vector<std::uint8_t> bytes;
        std::chrono::nanoseconds elapsed;
        const char* line;
    } cases[] = {
        {cldb::frame_direction::sent,
         {0x1B, 0x43, 0x01, 0x1B, 0x45},
         12345678900ns,
         "12.345678 > 1B 43 01 1B 45"},
        // An escaped data byte stays doubled: the trace shows the wire, not the payload.
        {cldb::frame_direction::received,
         {0x1B, 0x52, 0x00, 0x1B, 0x1B, 0x1B, 0x45},
         0ns,
         "0.000000 < 1B 52 00 1B 1B 1B 45"},
        {cldb::frame_direction::received,
         {0x1B, 0x52, 0x00, 0x4A},
         1500ms,
         "1.500000 < 1B 52 00 4A (cut short)"},
        {cldb::frame_direction::received, {}, 2s, "2.000000 < (nothing)"},
        {cldb::frame_direction::sent, {0xAB}, 999999us, "0.999999 > AB"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(cldb::trace_line(each.direction, each.bytes, each.elapsed), each.line);
    }
}

// The trace hands each frame to the sink as one whole line.
TEST(SerialTrace, EachFrameIsOneLineForTheSink) {
    struct collecting_sink : cldb::trace_sink {
        std::vector<std::string> lines;
        void trace_line(const std::string& line) override { lines.push_back(line); }
    } sink;
    cldb::serial_trace trace(sink);
    const std::vector<std::uint8_t> request{0x1B, 0x43, 0x56, 0x1B, 0x45};
    trace.on_frame(cldb::frame_direction::sent, request);
    trace.on_frame(cldb::frame_direction::received, {});
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_TRUE(sink.lines[0].ends_with(" > 1B 43 56 1B 45")) << sink.lines[0];
    EXPECT_TRUE(sink.lines[1].ends_with(" < (nothing)")) << sink.lines[1];
}

} // namespace
