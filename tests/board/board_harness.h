// Host-side helpers for board tests: frame a request the way the host does, decode the reply the way
// the host's reply decoder does, and a fixture with a board on a manual clock past its start-up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "board/board.h"

namespace q8board::testing {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline Bytes command_frame(const Bytes& payload) {
    Bytes wire{0x1B, 'C'};
    for (auto byte : payload) {
        wire.push_back(byte);
        if (byte == 0x1B)
            wire.push_back(0x1B);
    }
    wire.push_back(0x1B);
    wire.push_back('E');
    return wire;
}

// The host's reply decoder: only ESC 'R' opens a frame; inside, ESC ESC is one ESC and ESC 'E' ends it.
struct ReplyDecoder {
    Bytes data;
    bool inside = false;
    bool escape = false;
    bool complete = false;

    void feed(std::uint8_t b) {
        if (b == 0x1B) {
            if (inside && escape) {
                data.push_back(0x1B);
                escape = false;
            } else {
                escape = true;
            }
        } else if (b == 'E') {
            if (inside && escape)
                complete = true, inside = false;
            else if (inside)
                data.push_back(b);
            escape = false;
        } else if (b == 'R') {
            if (inside)
                data.push_back(b);
            else if (escape)
                inside = true;
            escape = false;
        } else {
            if (inside)
                data.push_back(b);
            escape = false;
        }
    }
};

// Reads one reply frame, byte time-out 1 s as the host does; nothing when the reply does not come.
inline std::optional<Bytes> read_reply(Board& board, std::chrono::milliseconds timeout = 1000ms) {
    ReplyDecoder decoder;
    while (!decoder.complete) {
        int byte = board.read_byte(timeout);
        if (byte < 0)
            return std::nullopt;
        decoder.feed(static_cast<std::uint8_t>(byte));
    }
    return decoder.data;
}

inline std::optional<Bytes> exchange(Board& board, const Bytes& payload) {
    board.write(command_frame(payload));
    return read_reply(board);
}

class BoardFixture : public ::testing::Test {
protected:
    std::shared_ptr<ManualBoardClock> clock = std::make_shared<ManualBoardClock>();
    Board board{clock};

    void SetUp() override { clock->advance(2100ms); }

    Bytes ask(const Bytes& payload) {
        auto reply = exchange(board, payload);
        EXPECT_TRUE(reply.has_value()) << "no reply";
        return reply.value_or(Bytes{});
    }
    void load(std::uint16_t address, const Bytes& code) {
        ASSERT_TRUE(board.write_memory('A', address, code));
    }
};

} // namespace q8board::testing
