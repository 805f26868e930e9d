// The chip model: timer events, watchdog, pins and interrupts on target time, driven by the CPU's
// hooked IO accesses and by the target's slices.
#include "board/chip.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "board/chip_ports.h"

namespace q8board {

namespace {

// Marks "no event coming": cycles_to_next_event passes it on unchanged, and advance's min with its
// end leaves it unused.
constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
// The GLOBAL_IE and pending bit of a source, e.g. port (4) gives 0x10 and timer (2) gives 0x04.
constexpr std::uint8_t bit_of(InterruptSource source) {
    return static_cast<std::uint8_t>(1u << static_cast<int>(source));
}
// The sources the board can raise; the others (no USB bus) keep their bits as storage.
constexpr InterruptSource raised_sources[] = {InterruptSource::tick, InterruptSource::timer,
                                              InterruptSource::port};

} // namespace

Chip::Chip(TargetMemory& memory, IoMap map) : memory_(memory), map_(std::move(map)) {
    // Every address starts with no recording signal (-1), so rebuild_hooks hooks only the IO map's
    // registers.
    register_signal_.fill(-1);
    rebuild_hooks();
}

Chip::~Chip() {
    // A destructor cannot report a failed file write, so the close's error text is dropped.
    std::string ignored;
    stop_recording(ignored);
}

void Chip::set_io_map(IoMap map) {
    map_ = std::move(map);
    // Pending bits were set against the old map's GLOBAL_IE, so they are dropped before the new
    // addresses are hooked.
    pending_ = 0;
    rebuild_hooks();
}

void Chip::rebuild_hooks() {
    // hooks_ holds, per IO address, the flags telling the CPU to call read or written; covered_
    // lists each hooked address once, so absorb_host_writes compares only those.
    hooks_.fill(0);
    covered_.clear();
    auto cover = [&](std::optional<std::uint8_t> address, std::uint8_t hook) {
        if (address) {
            hooks_[*address] |= hook;
            // One address can be named in several roles or also be recorded, so it is listed only
            // once.
            if (std::find(covered_.begin(), covered_.end(), *address) == covered_.end()) {
                covered_.push_back(*address);
            }
        }
    };
    for (int n = 0; n < port_count; ++n) {
        // Port data reads are hooked because read answers with the pin levels, not the latch byte
        // in IO memory.
        cover(map_.port_data(n), io_hook_read | io_hook_write);
        cover(map_.port_mode0(n), io_hook_write);
        cover(map_.port_mode1(n), io_hook_write);
        cover(map_.port_ie(n), io_hook_write);
    }
    cover(map_.global_ie(), io_hook_write);
    // Timer reads are hooked so read can work out the count at the CPU's exact cycle, not at the
    // last sync.
    cover(map_.timer_lo(), io_hook_read | io_hook_write);
    cover(map_.timer_hi(), io_hook_read | io_hook_write);
    cover(map_.wdt_clr(), io_hook_write);
    // Registers a recording follows: target and host writes reach the file.
    for (int address = 0; address < 256; ++address) {
        if (register_signal_[address] >= 0) {
            cover(static_cast<std::uint8_t>(address), io_hook_write);
        }
    }
    // Takes the current bytes as known, so only later host writes count as differences.
    for (std::uint8_t address : covered_) {
        seen_[address] = io()[address];
    }
    publish_timer();
    for (int n = 0; n < port_count; ++n) {
        // levels_ starts at the current pin levels, so the next update_pins sees no false edge and
        // raises no port interrupt.
        levels_[n] = port(n).levels;
    }
}

// --- Time.

std::uint64_t Chip::next_event_time(bool for_cpu) const {
    // The next tick boundary is a multiple of tick_cycles: at time 20000 it is (20000/12288 + 1) *
    // 12288 = 24576. Overflows fall on tick boundaries (65536 * 12 = 64 * 12288), so the tick case
    // covers both; a recording needs ticks for the timer signal.
    const std::uint8_t enabled = reg(map_.global_ie());
    std::uint64_t next = never;
    if ((enabled & bit_of(InterruptSource::tick)) || vcd_) {
        next = (time_ / tick_cycles + 1) * tick_cycles;
    } else if (enabled & bit_of(InterruptSource::timer)) {
        next = (time_ / overflow_cycles + 1) * overflow_cycles;
    }
    // advance passes false so expiries are counted even without resets; the CPU only has to stop
    // at one that resets.
    if (watchdog_resets_ || !for_cpu) {
        next = std::min(next, watchdog_clear_at_ + watchdog_cycles);
    }
    if (!stimulus_armed_ && stimulus_next_ < stimulus_.size()) {
        // An overdue change still gives a time after now, so advance always moves forward.
        next = std::min(next, std::max(stimulus_[stimulus_next_].at, time_ + 1));
    }
    return next;
}

std::uint64_t Chip::cycles_to_next_event() const {
    std::uint64_t next = next_event_time(true);
    // At least 1, so a CPU slice always makes progress.
    return next == never ? never : std::max<std::uint64_t>(next - time_, 1);
}

void Chip::begin_slice(std::uint64_t cpu_cycles) {
    // Pairs a CPU cycle count with target time, so sync and read can convert later counts.
    slice_cpu_ = cpu_cycles;
    slice_time_ = time_;
}

void Chip::sync(std::uint64_t cpu_cycles) {
    // Example: a slice begun at CPU 1000 and time 5000, synced at CPU 1300, moves time to 5300;
    // time never moves back.
    std::uint64_t target = slice_time_ + (cpu_cycles - slice_cpu_);
    if (target > time_) {
        advance(target - time_);
    }
}

void Chip::advance(std::uint64_t cycles) {
    const std::uint64_t end = time_ + cycles;
    // Changes due at the current time apply before the first step.
    apply_due_stimulus();
    while (time_ < end) {
        // Steps from event to event, so handle_time_events sees each exact tick or expiry time.
        std::uint64_t next = std::min(end, next_event_time(false));
        time_ = next;
        handle_time_events();
        apply_due_stimulus();
    }
    publish_timer();
}

void Chip::handle_time_events() {
    const std::uint8_t enabled = reg(map_.global_ie());
    // Exact multiples only, which advance reaches because next_event_time returns them.
    if (time_ % tick_cycles == 0) {
        if (enabled & bit_of(InterruptSource::tick)) {
            raise(InterruptSource::tick);
        }
        if (time_ % overflow_cycles == 0 && (enabled & bit_of(InterruptSource::timer))) {
            raise(InterruptSource::timer);
        }
        if (vcd_ && timer_signal_ >= 0) {
            vcd_->change(time_, static_cast<std::size_t>(timer_signal_), timer());
        }
    }
    // On expiry the watchdog restarts from now, so the next expiry is a full watchdog_cycles
    // later.
    if (time_ == watchdog_clear_at_ + watchdog_cycles) {
        ++watchdog_expiries_;
        watchdog_clear_at_ = time_;
        if (watchdog_resets_) {
            chip_reset();
        }
    }
}

void Chip::publish_timer() {
    if (map_.timer_lo()) {
        io()[*map_.timer_lo()] = seen_[*map_.timer_lo()] = static_cast<std::uint8_t>(timer() & 0xFF);
    }
    if (map_.timer_hi()) {
        io()[*map_.timer_hi()] = seen_[*map_.timer_hi()] = static_cast<std::uint8_t>(timer() >> 8);
    }
}

// --- IO accesses.

std::uint8_t Chip::read(std::uint8_t address, std::uint64_t cycle) {
    // Target time may already be past the CPU's cycle, hence the max; the cast keeps the low 16
    // bits, so the count wraps.
    const std::uint64_t now = slice_time_ + (cycle - slice_cpu_);
    const auto count = static_cast<std::uint16_t>(std::max(now, time_) / timer_divider);
    // Compares an optional with the address, so an absent register never matches.
    if (map_.timer_lo() == address) {
        return static_cast<std::uint8_t>(count & 0xFF);
    }
    if (map_.timer_hi() == address) {
        return static_cast<std::uint8_t>(count >> 8);
    }
    for (int n = 0; n < port_count; ++n) {
        if (map_.port_data(n) == address) {
            return levels_[n];
        }
    }
    return io()[address];
}

void Chip::written(std::uint8_t address, std::uint64_t cycle) {
    // Syncing first gives the write's effects, such as the watchdog clear time or a pin edge, the
    // CPU's cycle.
    sync(cycle);
    apply_register(address, true);
}

void Chip::absorb_host_writes() {
    for (std::uint8_t address : covered_) {
        // Only covered registers whose byte differs from seen_ are applied, as host writes.
        if (io()[address] != seen_[address]) {
            apply_register(address, false);
        }
    }
}

void Chip::apply_register(std::uint8_t address, bool by_target) {
    // seen_ is updated first, so absorb_host_writes does not apply the same byte again.
    seen_[address] = io()[address];
    if (map_.global_ie() == address) {
        // Pending bits of sources now disabled drop: pending 0x06 with 0x02 written leaves 0x02.
        set_pending(pending_ & io()[address]);
    } else if (map_.timer_lo() == address || map_.timer_hi() == address) {
        publish_timer(); // read only: the register shows the counter again
    } else if (map_.wdt_clr() == address) {
        if (by_target) {
            // Only a target write clears the watchdog; a host write into the register does not.
            watchdog_clear_at_ = time_;
        }
    } else if (is_port_register(address)) {
        update_pins();
    }
    // Any covered write is also recorded when its register is followed.
    record_register(address);
}

bool Chip::is_port_register(std::uint8_t address) const {
    for (int n = 0; n < port_count; ++n) {
        if (map_.port_data(n) == address || map_.port_mode0(n) == address || map_.port_mode1(n) == address ||
            map_.port_ie(n) == address) {
            return true;
        }
    }
    return false;
}

void Chip::io_reset() {
    // Pending interrupts clear, the covered registers are taken as known, and every followed
    // register is written to the recording.
    set_pending(0);
    for (std::uint8_t address : covered_) {
        seen_[address] = io()[address];
    }
    publish_timer();
    update_pins();
    for (int address = 0; address < 256; ++address) {
        record_register(static_cast<std::uint8_t>(address));
    }
}

// --- Pins.

PortView Chip::port(int n) const {
    PortView view;
    // An unknown or unmapped port reads back with present false and all bytes zero.
    if (n < 0 || n >= port_count || !map_.has_port(n)) {
        return view;
    }
    PortState state{reg(map_.port_data(n)), reg(map_.port_mode0(n)), reg(map_.port_mode1(n)), driven_[n],
                    outside_[n]};
    view.present = true;
    view.levels = pin_levels(state);
    view.outputs = pin_outputs(state);
    view.latch = state.latch;
    view.mode0 = state.mode0;
    view.mode1 = state.mode1;
    view.driven = state.driven;
    view.outside = state.outside;
    view.ie = reg(map_.port_ie(n));
    return view;
}

void Chip::update_pins() {
    for (int n = 0; n < port_count; ++n) {
        PortView view = port(n);
        if (!view.present) {
            continue;
        }
        // Each pin whose level changed sets a bit, on either edge; a changed pin with its ie bit
        // raises the port interrupt.
        const std::uint8_t changed = view.levels ^ levels_[n];
        levels_[n] = view.levels;
        if (changed & view.ie) {
            raise(InterruptSource::port);
        }
        if (vcd_ && changed) {
            for (int pin = 0; pin < 8; ++pin) {
                if (changed & (1u << pin)) {
                    vcd_->change(time_, static_cast<std::size_t>(pin_signal_[n][pin]),
                                 (view.levels >> pin) & 1);
                }
            }
        }
    }
}

bool Chip::drive_pin(PinName pin, PinDrive drive) {
    if (pin.port < 0 || pin.port >= port_count || pin.pin < 0 || pin.pin > 7 || !map_.has_port(pin.port)) {
        return false;
    }
    const auto mask = static_cast<std::uint8_t>(1u << pin.pin);
    // Driving low on pin 3 sets driven_ bit 0x08 and clears outside_ bit 0x08; releasing clears
    // both.
    driven_[pin.port] = drive == PinDrive::released ? driven_[pin.port] & ~mask : driven_[pin.port] | mask;
    outside_[pin.port] = drive == PinDrive::high ? outside_[pin.port] | mask : outside_[pin.port] & ~mask;
    update_pins();
    return true;
}

bool Chip::start_stimulus(std::vector<StimulusChange> changes, bool at_next_run, std::string& error) {
    // Every change is checked before any state changes, so a refused stimulus leaves the old one
    // running.
    for (const auto& change : changes) {
        if (!map_.has_port(change.pin.port)) {
            error = "the chip has no port " + std::to_string(change.pin.port);
            return false;
        }
    }
    stimulus_ = std::move(changes);
    stimulus_next_ = 0;
    stimulus_armed_ = true;
    if (!at_next_run) {
        start_armed_stimulus();
    }
    return true;
}

void Chip::start_armed_stimulus() {
    if (!stimulus_armed_) {
        return;
    }
    stimulus_armed_ = false;
    for (auto& change : stimulus_) {
        // Times become absolute: a change at 100 started at time 5000 falls due at 5100.
        change.at += time_;
    }
    apply_due_stimulus();
}

void Chip::stop_stimulus() {
    stimulus_.clear();
    stimulus_next_ = 0;
    stimulus_armed_ = false;
}

void Chip::apply_due_stimulus() {
    // Stops at the first change not yet due, so changes are taken in list order; nothing applies
    // while armed.
    while (!stimulus_armed_ && stimulus_next_ < stimulus_.size() && stimulus_[stimulus_next_].at <= time_) {
        const auto& change = stimulus_[stimulus_next_++];
        drive_pin(change.pin, change.drive);
    }
}

// --- Interrupts and the watchdog.

void Chip::raise(InterruptSource source) {
    // A source disabled in GLOBAL_IE never becomes pending.
    if (reg(map_.global_ie()) & bit_of(source)) {
        set_pending(pending_ | bit_of(source));
    }
}

void Chip::set_pending(std::uint8_t pending) {
    pending_ = pending;
    if (vcd_) {
        // Only the raised sources have waveform signals.
        for (InterruptSource source : raised_sources) {
            vcd_->change(time_, static_cast<std::size_t>(pending_signal_[static_cast<int>(source)]),
                         (pending_ & bit_of(source)) ? 1 : 0);
        }
    }
}

int Chip::acknowledge(std::uint16_t return_address) {
    if (pending_ == 0) {
        return -1;
    }
    // The lowest set bit wins: pending 0x14 gives source 2 (timer) and leaves 0x10. With nothing
    // pending, -1.
    const int source = std::countr_zero(pending_);
    set_pending(static_cast<std::uint8_t>(pending_ & ~(1u << source)));
    last_interrupt_ = {source, time_, return_address};
    return source;
}

bool Chip::take_reset_request() {
    // Read-and-clear, so each watchdog reset request is taken once.
    bool requested = reset_request_;
    reset_request_ = false;
    return requested;
}

void Chip::chip_reset() {
    set_pending(0);
    for (int n = 0; n < port_count; ++n) {
        for (auto address : {map_.port_data(n), map_.port_mode0(n), map_.port_mode1(n), map_.port_ie(n)}) {
            if (address) {
                io()[*address] = seen_[*address] = 0;
                record_register(*address);
            }
        }
    }
    if (map_.global_ie()) {
        io()[*map_.global_ie()] = seen_[*map_.global_ie()] = 0;
        record_register(*map_.global_ie());
    }
    if (map_.cpu_scr()) {
        // Only the watchdog-reset flag is added; the CPU SCR's other bits are kept.
        io()[*map_.cpu_scr()] |= cpu_scr_watchdog_reset;
        record_register(*map_.cpu_scr());
    }
    update_pins();
    // The target takes this request to reset the CPU registers.
    reset_request_ = true;
}

// --- Waveforms.

bool Chip::start_recording(const std::string& path, std::vector<std::uint8_t> registers,
                           std::uint32_t clock_hz, std::string& error) {
    // Any running recording is closed first; if that file fails, no new one starts.
    if (!stop_recording(error)) {
        return false;
    }
    // Host writes take effect first, so the start values recorded are the ones the model uses.
    absorb_host_writes();
    std::vector<VcdWriter::Signal> variables;
    auto add = [&](std::string scope, std::string name, int width) {
        variables.push_back({std::move(scope), std::move(name), width});
        // A signal's number is its place in the list the writer gets.
        return static_cast<int>(variables.size() - 1);
    };
    for (int n = 0; n < port_count; ++n) {
        for (int pin = 0; pin < 8; ++pin) {
            // Absent ports get -1 and no signal.
            pin_signal_[n][pin] =
                map_.has_port(n) ? add("ports", "P" + std::to_string(n) + "_" + std::to_string(pin), 1) : -1;
        }
    }
    pending_signal_.fill(-1);
    for (InterruptSource source : raised_sources) {
        std::string name(interrupt_source_name(static_cast<int>(source)));
        pending_signal_[static_cast<int>(source)] = add("interrupts", name + "_pending", 1);
    }
    timer_signal_ = add("timer", "timer", 16);
    std::array<int, 256> chosen;
    chosen.fill(-1);
    for (std::uint8_t address : registers) {
        // A register named twice gets one signal.
        if (chosen[address] < 0) {
            std::string name = map_.name_at(address);
            if (name.empty()) {
                static constexpr char digits[] = "0123456789ABCDEF";
                name = std::string("IO_") + digits[address >> 4] + digits[address & 15];
            }
            chosen[address] = add("io", name, 8);
        }
    }
    vcd_ = VcdWriter::open(path, std::move(variables), clock_hz, error);
    if (!vcd_) {
        return false;
    }
    // Set only after the file opened, so a failed open leaves no register hooked for recording.
    register_signal_ = chosen;
    rebuild_hooks();
    // Every signal's value at the start.
    for (int n = 0; n < port_count; ++n) {
        // The condition skips absent ports, whose signals are -1.
        for (int pin = 0; pin < 8 && map_.has_port(n); ++pin) {
            vcd_->change(time_, static_cast<std::size_t>(pin_signal_[n][pin]), (levels_[n] >> pin) & 1);
        }
    }
    // Setting the same value writes the current pending lines.
    set_pending(pending_);
    vcd_->change(time_, static_cast<std::size_t>(timer_signal_), timer());
    for (int address = 0; address < 256; ++address) {
        record_register(static_cast<std::uint8_t>(address));
    }
    return true;
}

void Chip::record_register(std::uint8_t address) {
    // Only followed registers (signal 0 or above) reach the file.
    if (vcd_ && register_signal_[address] >= 0) {
        vcd_->change(time_, static_cast<std::size_t>(register_signal_[address]), io()[address]);
    }
}

bool Chip::stop_recording(std::string& error) {
    if (!vcd_) {
        // With nothing recording there is nothing to write, so this counts as success.
        return true;
    }
    bool written = vcd_->close(time_, error);
    vcd_.reset();
    register_signal_.fill(-1);
    timer_signal_ = -1;
    // Write hooks kept only for recorded registers are dropped.
    rebuild_hooks();
    return written;
}

} // namespace q8board
