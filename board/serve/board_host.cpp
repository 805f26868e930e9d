// Driving the board between descriptor events.
#include "board/serve/board_host.h"

#include "wire/areas.h"

#include <algorithm>

namespace q8board::serve {

namespace {

BoardOptions board_options(const ServeOptions& options) {
    BoardOptions board;
    board.baud_rate = options.baud_rate;
    board.transfer_time = options.wire_time;
    if (!options.vcd_folder.empty()) {
        board.waveform_files = WaveformFiles::named_in_folder;
        board.waveform_folder = options.vcd_folder;
    }
    board.frame_record_limit = 0; // a served board runs for days: nothing keeps its history
    return board;
}

// At real speed the board runs the target only when called, and drops what it owes beyond a third of
// a second, so a running target is caught up this often.
constexpr BoardHost::duration real_speed_tick = std::chrono::milliseconds(20);
// At fast speed the target runs in slices of this many cycles (a millisecond or two of host time) so
// the line stays served between them.
constexpr std::uint64_t fast_slice_cycles = 2'000'000;

} // namespace

BoardHost::BoardHost(const ServeOptions& options, std::span<const std::uint8_t> image)
    : clock_(std::make_shared<SteadyBoardClock>()), speed_(options.speed),
      board_(clock_, board_options(options)) {
    if (!image.empty()) {
        board_.write_memory(wire::area::program, 0, image);
    }
    for (const ReplyFault& fault : options.faults) {
        board_.add_fault(fault);
    }
}

std::vector<std::uint8_t> BoardHost::take_output(std::size_t max) {
    return board_.read(max, duration::zero());
}

std::optional<BoardHost::duration> BoardHost::service() {
    std::optional<duration> wait;
    auto at_most = [&](duration length) { wait = std::min(wait.value_or(length), length); };
    bool running = (board_.status_word() & status_running) != 0; // also catches the target up
    if (running && speed_ == Speed::fast) {
        board_.with_target([](Target& target) { target.execute(fast_slice_cycles); });
        running = (board_.status_word() & status_running) != 0;
        if (running) {
            at_most(duration::zero());
        }
    } else if (running) {
        at_most(real_speed_tick);
    }
    if (auto next = board_.next_reply_byte()) {
        at_most(std::max(*next - clock_->now(), duration::zero()));
    }
    return wait;
}

} // namespace q8board::serve
