// The simulated chip as the debugging words and the window see it: one "X" "Q" exchange with a simulated
// board gives the pins, the interrupt frames and the interrupt whose entry the target stopped on.
#pragma once

#include "engine/engine_context.h"
#include "isa/chip_snapshot.h"

#include <cstdint>
#include <optional>

namespace cldb {

// The chip snapshot, or nothing when the board does not answer with one (a real board).
std::optional<q8isa::ChipSnapshot> read_chip_state(engine_context& context);

// How a pin drive ("X" "P", as `xpin P0.3 1` sends it) ended.
enum class pin_drive_outcome { driven, no_such_port, no_simulated_chip, no_reply };

// Drives pin `bit` of `port` low (0), high (1) or releases it (2) on a simulated board.
pin_drive_outcome drive_chip_pin(engine_context& context, std::uint8_t port, std::uint8_t bit,
                                 std::uint8_t drive);

// What the simulated board's CPU executed since its last reset.
struct cpu_counters {
    std::uint64_t cycles = 0;
    std::uint64_t instructions = 0;
};
// The counters, or nothing when the board does not answer with them (a real board).
std::optional<cpu_counters> read_cpu_counters(engine_context& context);

} // namespace cldb
