// The reply decoder: frames, escapes, bytes outside frames, overflow.
#include "link/reply_decoder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cldb;

namespace {
// The outcome of one decode: whether an end marker was seen, and the bytes the decoder collected
// up to then.
struct decoded {
    bool complete;
    std::vector<std::uint8_t> data;
};

// Feeds a fresh decoder one byte at a time and stops at the first complete frame, so any byte
// after ESC E is never fed; the result copies size() bytes out of the decoder's buffer.
decoded decode(const std::vector<std::uint8_t>& bytes) {
    reply_decoder decoder;
    for (std::uint8_t byte : bytes) {
        if (decoder.complete()) {
            break;
        }
        decoder.feed(byte);
    }
    return {decoder.complete(), std::vector<std::uint8_t>(decoder.data(), decoder.data() + decoder.size())};
}
} // namespace

TEST(ReplyDecoder, Frames) {
    struct decoder_case {
        std::vector<std::uint8_t> bytes;
        bool complete;
        std::vector<std::uint8_t> data;
    };
    // First case traced: the leading 0x00 is outside a frame and ignored, ESC R opens the frame,
    // ESC ESC yields one 0x1B, ESC E closes it, giving {0x05, 0x1B}. In the second, ESC R inside a
    // frame yields 0x52 as data rather than restarting.
    const decoder_case cases[] = {
        {{0x00, 0x1B, 0x52, 0x05, 0x1B, 0x1B, 0x1B, 0x45}, true, {0x05, 0x1B}},
        {{0x1B, 0x52, 0x01, 0x1B, 0x52, 0x02, 0x1B, 0x45}, true, {0x01, 0x52, 0x02}},
        {{0x1B, 0x52, 0x00, 0x1F, 0x00, 0x03, 0x20, 0xA4, 0x01, 0x10, 0x1B, 0x45},
         true,
         {0x00, 0x1F, 0x00, 0x03, 0x20, 0xA4, 0x01, 0x10}},
        // 'E' and 'R' inside a frame are data.
        {{0x1B, 0x52, 0x45, 0x52, 0x1B, 0x45}, true, {0x45, 0x52}},
        // Outside a frame only ESC R matters.
        {{0x52, 0x45, 0x1B, 0x45, 0x1B, 0x52, 0x07, 0x1B, 0x45}, true, {0x07}},
        // Cut short: no end marker.
        {{0x1B, 0x52, 0x01, 0x02}, false, {0x01, 0x02}},
        {{}, false, {}},
    };
    for (const auto& test : cases) {
        decoded result = decode(test.bytes);
        EXPECT_EQ(result.complete, test.complete);
        EXPECT_EQ(result.data, test.data);
    }
}

TEST(ReplyDecoder, DropsBytesPastItsCapacity) {
    reply_decoder decoder;
    decoder.feed(0x1B);
    decoder.feed(0x52);
    // Ten bytes more than the capacity are fed, so the frame still completes on ESC E while size()
    // stays at capacity and overflow() is set.
    for (std::size_t index = 0; index < reply_decoder::capacity + 10; ++index) {
        decoder.feed(static_cast<std::uint8_t>(index));
    }
    decoder.feed(0x1B);
    decoder.feed(0x45);
    EXPECT_TRUE(decoder.complete());
    EXPECT_EQ(decoder.size(), reply_decoder::capacity);
    EXPECT_TRUE(decoder.overflow());
    // reset() clears both the complete flag and the size, so the decoder can take the next frame.
    decoder.reset();
    EXPECT_FALSE(decoder.complete());
    EXPECT_EQ(decoder.size(), 0u);
}
