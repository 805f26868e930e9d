/*
 * Guards the symbol table, breakpoint book, call stack and stack base with one mutex and hands
 * readers copies, or a shared pointer to the immutable table, so they never see a half-written
 * value. The step and cycle counters are atomics that are updated without the lock.
 */
#include "engine/debug_state.h"

namespace cldb {

std::shared_ptr<const symbol_table> debug_state::symbols() const {
    std::lock_guard lock(mutex_);
    return symbols_;
}

void debug_state::set_symbols(std::shared_ptr<const symbol_table> table) {
    std::lock_guard lock(mutex_);
    // A null table is replaced by an empty one, so symbols() never returns null.
    symbols_ = table ? std::move(table) : std::make_shared<const symbol_table>();
}

trap_book debug_state::traps() const {
    std::lock_guard lock(mutex_);
    return traps_;
}

// The callback runs while mutex_ is held, and std::mutex is not recursive, so it must not call
// this object's other locking members.
void debug_state::edit_traps(const std::function<void(trap_book&)>& change) {
    std::lock_guard lock(mutex_);
    change(traps_);
}

std::vector<call_frame> debug_state::call_stack() const {
    std::lock_guard lock(mutex_);
    return call_stack_;
}

void debug_state::set_call_stack(std::vector<call_frame> frames) {
    std::lock_guard lock(mutex_);
    call_stack_ = std::move(frames);
}

std::optional<std::uint8_t> debug_state::stack_base() const {
    std::lock_guard lock(mutex_);
    return stack_base_;
}

void debug_state::set_stack_base(std::optional<std::uint8_t> base) {
    std::lock_guard lock(mutex_);
    stack_base_ = base;
}

// Each counter is its own atomic, so a reader may see the three values from different moments.
void debug_state::reset_counters(bool cycles_known) {
    instructions_stepped_ = 0;
    cycles_executed_ = 0;
    cycles_known_ = cycles_known;
}

void debug_state::count_run(std::uint64_t instructions, std::uint64_t cycles) {
    instructions_stepped_ += instructions;
    cycles_executed_ += cycles;
    cycles_known_ = true;
}

// An unknown cycle count still counts the instruction but adds no cycles. For example, cycles 12
// with cycles_known false leaves cycles_executed unchanged and clears cycles_known.
void debug_state::count_step(std::uint64_t cycles, bool cycles_known) {
    ++instructions_stepped_;
    cycles_executed_ += cycles_known ? cycles : 0;
    cycles_known_ = cycles_known;
}

} // namespace cldb
