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
#include "isa/chip_snapshot.h"

namespace q8board {

class ChipProtocol {
public:
    explicit ChipProtocol(Target& target) : target_(target) {}
    // The reply data (status byte first) for an "X" request.
    std::vector<std::uint8_t> answer(std::span<const std::uint8_t> request);

    // Largest stimulus text the board keeps ("X" "A" pieces).
    static constexpr std::size_t stimulus_text_limit = 1 << 20;

private:
    // Empty when the board may write `path` (made a path in the waveform folder for a plain name), else
    // why not.
    std::string waveform_path(std::string& path) const;

    Target& target_;
    std::string stimulus_text_;
};

} // namespace q8board
