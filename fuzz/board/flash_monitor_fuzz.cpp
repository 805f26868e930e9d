// Feeds arbitrary host bytes to the simulated board in its flash monitor: every monitor command, with
// checksums, ranges and the busy time, must answer, refuse or ignore them without crashing or hanging.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "board/board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono_literals;
    auto clock = std::make_shared<q8board::ManualBoardClock>();
    q8board::Board board(clock);
    board.set_boot_button(true);
    board.set_lines(false, false);
    board.set_lines(true, true);
    clock->advance(3s);
    std::span<const std::uint8_t> bytes(data, size);
    // Pieces of up to 300 bytes, so a whole page program fits in one; time passes between them.
    while (!bytes.empty()) {
        auto piece = bytes.first(std::min<std::size_t>(bytes.size(), 300));
        board.write(piece);
        board.read(4096, 1ms);
        bytes = bytes.subspan(piece.size());
    }
    board.flash_busy();
    return 0;
}
