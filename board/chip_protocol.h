// The simulated board's own requests, "X" and a letter: pins driven from the host, stimulus files,
// waveform recording and a snapshot of the chip. A real board answers them as unknown requests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/target.h"

namespace q8board {

// The snapshot "X" "Q" returns after its status byte.
struct ChipSnapshot {
    std::array<PortView, port_count> ports;
    std::uint8_t pending = 0;
    int entry_source = -1; // the target stopped on the vector of this interrupt, just taken
    int last_source = -1;  // the last interrupt taken
    std::uint64_t time = 0;
    std::uint16_t timer = 0;
    std::uint32_t watchdog_expiries = 0;
    bool recording = false;
    std::uint32_t stimulus_left = 0;
};
inline constexpr std::size_t chip_snapshot_size = port_count * 8 + 3 + 8 + 2 + 4 + 1 + 4;
std::vector<std::uint8_t> encode_chip_snapshot(const ChipSnapshot& snapshot);
// Decodes the bytes after the status byte; nothing when they are too few.
std::optional<ChipSnapshot> decode_chip_snapshot(std::span<const std::uint8_t> bytes);

class ChipProtocol {
public:
    explicit ChipProtocol(Target& target) : target_(target) {}
    // The reply data (status byte first) for an "X" request.
    std::vector<std::uint8_t> answer(std::span<const std::uint8_t> request);

    // Largest stimulus text the board keeps ("X" "A" pieces).
    static constexpr std::size_t stimulus_text_limit = 1 << 20;

private:
    Target& target_;
    std::string stimulus_text_;
};

} // namespace q8board
