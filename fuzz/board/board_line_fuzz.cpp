// Feeds arbitrary host bytes to the simulated board: frame decoding, every request of the firmware mode
// and the memory packets must answer or ignore them without crashing or hanging.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "board/board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono_literals;
    auto clock = std::make_shared<q8board::ManualBoardClock>();
    q8board::BoardOptions options;
    options.max_cycles_per_call = 20'000; // keep a "run" from costing much per input
    q8board::Board board(clock, options);
    clock->advance(3s);
    std::span<const std::uint8_t> bytes(data, size);
    // Split the input at every 64th byte so frames also arrive in pieces, and let time pass between.
    while (!bytes.empty()) {
        auto piece = bytes.first(std::min<std::size_t>(bytes.size(), 64));
        board.write(piece);
        board.read(4096, 1ms);
        bytes = bytes.subspan(piece.size());
    }
    board.status_word();
    return 0;
}
