#include "frontend/simulated_chip.h"

#include "board/board.h"
#include "config/target_model.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace nimbrel {

q8board::IoMap simulated_io_map(const target_model& chip) {
    std::vector<q8board::IoRegisterName> registers;
    for (const io_register& each : chip.io.registers()) {
        if (each.address >= 0 && each.address <= 0xFF && !each.name.empty()) {
            registers.push_back({each.name, static_cast<std::uint8_t>(each.address)});
        }
    }
    return q8board::IoMap(std::move(registers));
}

void fit_simulated_chip(q8board::Board& board, const target_model& chip) {
    q8board::IoMap map = simulated_io_map(chip);
    board.with_target([&](q8board::Target& target) {
        // The workspace tells its chip again on many changes; a new map drops pending interrupts, so the
        // same map is not fitted twice.
        const auto& now = target.chip.io_map().registers();
        const auto& wanted = map.registers();
        const bool same =
            now.size() == wanted.size() &&
            std::equal(now.begin(), now.end(), wanted.begin(), [](const auto& a, const auto& b) {
                return a.name == b.name && a.address == b.address;
            });
        if (!same) {
            target.chip.set_io_map(std::move(map));
        }
    });
}

} // namespace nimbrel
