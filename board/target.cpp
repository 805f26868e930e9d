// Run state and options of the emulated target.
#include "board/target.h"

#include "wire/areas.h"
#include "wire/requests.h"

#include <algorithm>

namespace q8board {

Target::Target() {
    // cpu and chip are members built before this body runs; the NANO and MICRO areas are then
    // filled from flash.
    cpu.attach(&chip, chip.hooks());
    reload_netlist();
}

std::uint32_t Target::status_word() const {
    // The personality bit is always set; the last stop reason's value is ORed into the same word.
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
    // first_after_run_ lets the instruction at PC pass its breakpoint and go before any waiting
    // interrupt.
    chip.start_armed_stimulus();
    running_ = true;
    run_requested_ = true;
    first_after_run_ = true;
    last_stop_ = StopReason::none;
}

void Target::stop() {
    // Only a running target takes "host" as its reason; a stopped one keeps the reason it had.
    if (running_) {
        last_stop_ = StopReason::host;
    }
    running_ = false;
    run_requested_ = false;
}

void Target::step() {
    stop();
    chip.set_watchdog_resets(watchdog_enabled);
    chip.absorb_host_writes();
    // Taking an interrupt counts as the step: the CPU is left on the vector and no instruction
    // runs.
    if (interrupt_enabled && cpu.registers().interrupts_enabled && chip.pending() != 0) {
        enter_interrupt();
        last_stop_ = StopReason::none;
        return;
    }
    StopReason reason = run_slice(1, true);
    take_chip_reset();
    last_stop_ = reason;
}

StopReason Target::run_slice(std::uint64_t budget, bool ignore_first_breakpoint) {
    // The chip is told where the slice starts and then brought up to the CPU's count, so chip time
    // follows the CPU's.
    chip.begin_slice(cpu.cycles());
    StopReason reason = cpu.run(budget, ignore_first_breakpoint);
    chip.sync(cpu.cycles());
    return reason;
}

void Target::enter_interrupt() {
    Registers& r = cpu.registers();
    // A negative source means nothing to take, and nothing changes.
    int source = chip.acknowledge(r.pc);
    if (source < 0) {
        return;
    }
    // As a CALL from the instruction that would have run next: return address with C and Z.
    prune_frames();
    // At the cap the oldest frame is dropped, so the list stays bounded.
    if (frames_.size() == q8isa::max_interrupt_frames) {
        frames_.erase(frames_.begin());
    }
    frames_.push_back({r.psp, source});
    // PC 0x1234 with Z set and C clear is stored as 0x34, then 0x12 | 0x40 = 0x52; both addresses
    // and the new pointer wrap within 256 bytes.
    memory.data[r.psp] = static_cast<std::uint8_t>(r.pc & 0xFF);
    memory.data[(r.psp + 1) & 0xFF] =
        static_cast<std::uint8_t>(((r.pc >> 8) & 0x3F) | (r.zero ? 0x40 : 0) | (r.carry ? 0x80 : 0));
    r.psp = static_cast<std::uint8_t>(r.psp + 2);
    r.interrupts_enabled = false;
    r.pc = interrupt_vector(source);
    cpu.add_cycles(interrupt_entry_cycles);
    chip.advance(interrupt_entry_cycles);
    // Recorded after the entry cycles, so stopped_at_interrupt_entry can tell that nothing has run
    // since.
    entry_cycles_ = cpu.cycles();
}

void Target::take_chip_reset() {
    // A reset the chip requested resets the registers and forgets every frame.
    if (chip.take_reset_request()) {
        cpu.reset_registers();
        frames_.clear();
    }
    prune_frames();
}

void Target::prune_frames() {
    const std::uint8_t psp = cpu.registers().psp;
    // A frame at 0x10 is dropped once the pointer is back at 0x10 or lower.
    while (!frames_.empty() && frames_.back().stack_address >= psp) {
        frames_.pop_back();
    }
}

std::optional<int> Target::stopped_at_interrupt_entry() const {
    const InterruptEntry& entry = chip.last_interrupt();
    // Counts only when stopped, on the vector, with the cycle count unchanged since entry.
    if (running_ || entry.source < 0 || cpu.registers().pc != interrupt_vector(entry.source) ||
        cpu.cycles() != entry_cycles_) {
        return std::nullopt;
    }
    return entry.source;
}

std::uint64_t Target::execute(std::uint64_t cycles) {
    if (!running_ || cycles == 0) {
        return 0;
    }
    chip.set_watchdog_resets(watchdog_enabled);
    chip.absorb_host_writes();
    const std::uint64_t before = cpu.cycles();
    std::uint64_t used = 0;
    while (used < cycles) {
        // The instruction run starts from goes first, so a run from a breakpoint is not sent back to it
        // by an interrupt that was waiting.
        if (!first_after_run_ && cpu.registers().interrupts_enabled && chip.pending() != 0) {
            enter_interrupt();
            used = cpu.cycles() - before;
            if (used >= cycles) {
                break;
            }
        }
        // Each slice ends at the chip's next event, so that event happens between slices.
        StopReason reason = run_slice(std::min(cycles - used, chip.cycles_to_next_event()), first_after_run_);
        used = cpu.cycles() - before;
        // Cleared once anything ran or a stop came; a slice of zero cycles with no stop keeps it.
        if (used > 0 || reason != StopReason::none) {
            first_after_run_ = false;
        }
        take_chip_reset();
        if (reason != StopReason::none) {
            running_ = false;
            last_stop_ = reason;
            break;
        }
    }
    return used;
}

void Target::idle(std::uint64_t cycles) {
    // Only a stopped target idles, and zero cycles does nothing.
    if (running_ || cycles == 0) {
        return;
    }
    chip.set_watchdog_resets(watchdog_enabled);
    chip.absorb_host_writes();
    chip.advance(cycles);
    take_chip_reset();
}

void Target::reset() {
    cpu.reset();
    chip.clear_pending();
    frames_.clear();
    // UINT64_MAX matches no real cycle count, so no interrupt entry is reported after a reset.
    entry_cycles_ = UINT64_MAX;
    running_ = false;
    run_requested_ = false;
    first_after_run_ = false;
    last_stop_ = StopReason::none;
}

void Target::reset_io() {
    memory.io.fill(0);
    // Every IO mask bit is set again.
    memory.iomask.fill(0xFF);
    chip.io_reset();
}

void Target::reload_netlist() {
    for (char letter : {wire::module_letter::nano, wire::module_letter::micro}) {
        const ModuleSlot* slot = module_slot_for_letter(letter);
        auto area = memory.area(letter == wire::module_letter::nano ? wire::area::nano : wire::area::micro);
        // Copies the smaller of the area's size and the slot's length; the rest of the area keeps
        // its bytes.
        auto source =
            flash.bytes().subspan(slot->start, std::min<std::size_t>(area.size(), slot->end - slot->start));
        std::copy(source.begin(), source.end(), area.begin());
    }
}

} // namespace q8board
