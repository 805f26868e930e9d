// The pins of one port: the level each pin shows and whether the chip drives it, from the output latch,
// the two mode bits per pin and what drives the pin from outside (stimulus).
#pragma once

#include <cstdint>

namespace q8board {

// One port's inputs to the pin logic; bit n of each byte is pin n.
struct PortState {
    std::uint8_t latch = 0;   // Pn_DATA as stored
    std::uint8_t mode0 = 0;   // Pn_MODE0 (0 where the chip has none)
    std::uint8_t mode1 = 0;   // Pn_MODE1
    std::uint8_t driven = 0;  // pins driven from outside
    std::uint8_t outside = 0; // the level of the driven pins
};

// Modes by (MODE1, MODE0): 00 quasi-bidirectional, 01 push-pull output, 10 input with pull-up,
// 11 input with pull-down.
constexpr std::uint8_t pin_levels(const PortState& s) {
    const unsigned quasi = ~s.mode1 & ~s.mode0, push_pull = ~s.mode1 & s.mode0;
    const unsigned pull_up = s.mode1 & ~s.mode0, pull_down = s.mode1 & s.mode0;
    const unsigned outside_or_high = (s.driven & s.outside) | (~s.driven & 0xFFu);
    const unsigned outside_or_low = s.driven & s.outside;
    return static_cast<std::uint8_t>((quasi & s.latch & outside_or_high) | (push_pull & s.latch) |
                                     (pull_up & outside_or_high) | (pull_down & outside_or_low));
}

// Pins the chip drives: push-pull outputs, and quasi-bidirectional pins whose latch is 0.
constexpr std::uint8_t pin_outputs(const PortState& s) {
    const unsigned quasi = ~s.mode1 & ~s.mode0, push_pull = ~s.mode1 & s.mode0;
    return static_cast<std::uint8_t>(push_pull | (quasi & ~s.latch));
}

} // namespace q8board
