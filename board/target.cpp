// Run state and options of the emulated target.
#include "board/target.h"

#include "wire/areas.h"
#include "wire/requests.h"

#include <algorithm>

namespace q8board {

Target::Target() {
    reload_netlist();
}

std::uint32_t Target::status_word() const {
    std::uint32_t word = status_personality_board | static_cast<std::uint32_t>(last_stop_);
    if (running_) {
        word |= status_running;
    }
    if (run_requested_) {
        word |= status_run_requested;
    }
    if (interrupt_enabled) {
        word |= status_interrupt_enabled;
    }
    if (watchdog_enabled) {
        word |= status_watchdog_enabled;
    }
    if (freeze_enabled) {
        word |= status_freeze_enabled;
    }
    if (external_oscillator) {
        word |= status_oscillator_external;
    }
    return word;
}

void Target::run() {
    running_ = true;
    run_requested_ = true;
    first_after_run_ = true;
    last_stop_ = StopReason::none;
}

void Target::stop() {
    if (running_) {
        last_stop_ = StopReason::host;
    }
    running_ = false;
    run_requested_ = false;
}

void Target::step() {
    stop();
    StopReason reason = cpu.step();
    last_stop_ = reason;
}

std::uint64_t Target::execute(std::uint64_t cycles) {
    if (!running_ || cycles == 0) {
        return 0;
    }
    std::uint64_t before = cpu.cycles();
    StopReason reason = cpu.run(cycles, first_after_run_);
    std::uint64_t used = cpu.cycles() - before;
    if (used > 0 || reason != StopReason::none) {
        first_after_run_ = false;
    }
    if (reason != StopReason::none) {
        running_ = false;
        last_stop_ = reason;
    }
    return used;
}

void Target::reset() {
    cpu.reset();
    running_ = false;
    run_requested_ = false;
    first_after_run_ = false;
    last_stop_ = StopReason::none;
}

void Target::reset_io() {
    memory.io.fill(0);
    memory.iomask.fill(0xFF);
}

void Target::reload_netlist() {
    for (char letter : {wire::module_letter::nano, wire::module_letter::micro}) {
        const ModuleSlot* slot = module_slot_for_letter(letter);
        auto area = memory.area(letter == wire::module_letter::nano ? wire::area::nano : wire::area::micro);
        auto source =
            flash.bytes().subspan(slot->start, std::min<std::size_t>(area.size(), slot->end - slot->start));
        std::copy(source.begin(), source.end(), area.begin());
    }
}

} // namespace q8board
