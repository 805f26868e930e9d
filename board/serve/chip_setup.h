// The program's chip options on a new board: the IO map of a chip description, a stimulus file armed
// for the target's first run, a waveform file recording from power-up.
#pragma once

#include <string>

#include "board/board.h"
#include "board/serve/serve_options.h"

namespace q8board::serve {

// Returns false with `error` set (and the board as it was) when a file cannot be read or is wrong.
bool set_up_chip(Board& board, const ServeOptions& options, std::string& error);

} // namespace q8board::serve
