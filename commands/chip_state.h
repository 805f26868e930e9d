// The simulated chip as the debugging words see it: one "X" "Q" exchange with a simulated board gives
// the interrupt frames on the program stack and the interrupt whose entry the target stopped on.
#pragma once

#include "engine/engine_context.h"
#include "isa/chip_snapshot.h"

#include <cstdint>
#include <optional>

namespace cldb {

// The chip snapshot, or nothing when the board does not answer with one (a real board).
std::optional<q8isa::ChipSnapshot> read_chip_state(engine_context& context);

// What the simulated board's CPU executed since its last reset.
struct cpu_counters {
    std::uint64_t cycles = 0;
    std::uint64_t instructions = 0;
};
// The counters, or nothing when the board does not answer with them (a real board).
std::optional<cpu_counters> read_cpu_counters(engine_context& context);

} // namespace cldb
