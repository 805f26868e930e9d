// The in-process simulated board follows the chip the workspace names: its chip model takes that chip's
// IO map from the chip database, as `q8board --chip FILE` does for a board served apart.
#pragma once

#include "board/io_map.h"

#include <memory>

class target_model;

namespace q8board {
class Board;
}

namespace nimbrel {

// The chip model's IO map of a chip database entry: its IO registers by name and address (rows whose
// address is no IO address are left out).
q8board::IoMap simulated_io_map(const target_model& chip);

// Gives the board's chip model the map of `chip`.
void fit_simulated_chip(q8board::Board& board, const target_model& chip);

} // namespace nimbrel
