// The board as a serving loop drives it: built from the program's options (line speed, wire time,
// faults, preloaded program) on the real clock, with the target kept running at the chosen speed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "board/board.h"
#include "board/serve/serve_options.h"

namespace q8board::serve {

class BoardHost {
public:
    using duration = std::chrono::nanoseconds;

    // A powered-up board: `image` (may be empty) lies at program address 0, the faults are armed.
    BoardHost(const ServeOptions& options, std::span<const std::uint8_t> image);

    Board& board() { return board_; }

    // Reply bytes that have arrived by now, at most `max`; never waits.
    std::vector<std::uint8_t> take_output(std::size_t max);

    // Does the work that is due (runs the target ahead at fast speed, catches it up at real speed) and
    // returns how long the loop may wait for its descriptors before calling again: until the next
    // reply byte arrives or the running target needs time. Nothing: wait for a descriptor alone.
    std::optional<duration> service();

private:
    std::shared_ptr<SteadyBoardClock> clock_;
    Speed speed_;
    Board board_;
};

} // namespace q8board::serve
