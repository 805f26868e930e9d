// The chip around the Q8 CPU: ports with their pins, the free-running timer, the watchdog and the
// interrupt controller, on the registers the fitted chip's IO map names (docs/q8-cpu.md).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/cpu.h"
#include "board/io_map.h"
#include "board/stimulus.h"
#include "board/target_memory.h"
#include "board/vcd_writer.h"
#include "isa/chip_snapshot.h"

namespace q8board {

// Interrupt sources by their GLOBAL_IE bit; a lower bit has the higher priority.
enum class InterruptSource : int { usb_reset = 0, tick = 1, timer = 2, endpoint = 3, port = 4 };
inline constexpr int interrupt_source_count = 5;
using q8isa::interrupt_source_name;
constexpr std::uint16_t interrupt_vector(int source) {
    return static_cast<std::uint16_t>(2 + 2 * source);
}
inline constexpr std::uint64_t interrupt_entry_cycles = 10;

inline constexpr std::uint64_t timer_divider = 12;                      // target cycles per timer count
inline constexpr std::uint64_t tick_cycles = 1024 * timer_divider;      // the tick: 1.024 ms at 12 MHz
inline constexpr std::uint64_t overflow_cycles = 65536 * timer_divider; // the timer wraps
inline constexpr std::uint64_t watchdog_cycles = 131072 * timer_divider;
inline constexpr std::uint8_t cpu_scr_watchdog_reset = 0x80;

// One port as the pins show it.
struct PortView {
    bool present = false; // the IO map has its data register
    std::uint8_t levels = 0, outputs = 0, latch = 0, mode0 = 0, mode1 = 0, driven = 0, outside = 0, ie = 0;
};

struct InterruptEntry {
    int source = -1; // none yet
    std::uint64_t at = 0;
    std::uint16_t return_address = 0;
};

class Chip : public IoBus {
public:
    explicit Chip(TargetMemory& memory, IoMap map = IoMap::default_map());
    ~Chip() override;
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    void set_io_map(IoMap map);
    const IoMap& io_map() const { return map_; }
    // The CPU's hook table (Cpu::attach).
    const std::uint8_t* hooks() const { return hooks_.data(); }

    // --- Target time (cycles since power-up; see docs/q8-cpu.md).
    std::uint64_t time() const { return time_; }
    std::uint16_t timer() const { return static_cast<std::uint16_t>(time_ / timer_divider); }
    // Cycles until the next event the CPU must not run past (an enabled timer event, a watchdog reset,
    // a stimulus change); at least 1, UINT64_MAX when none is coming.
    std::uint64_t cycles_to_next_event() const;
    // A CPU slice starts at this CPU cycle count; sync() moves target time to the CPU's count.
    void begin_slice(std::uint64_t cpu_cycles);
    void sync(std::uint64_t cpu_cycles);
    // Moves target time on (CPU cycles outside a slice, or time while the target is stopped).
    void advance(std::uint64_t cycles);

    // --- The CPU's hooked IO accesses.
    std::uint8_t read(std::uint8_t address, std::uint64_t cycle) override;
    void written(std::uint8_t address, std::uint64_t cycle) override;

    // The host's writes into covered registers (area G) take effect: called before the target runs,
    // steps or is looked at.
    void absorb_host_writes();
    // After the IO area was set to its power-up values ("R" "I"): ports and pending interrupts follow.
    void io_reset();

    // --- Interrupts.
    std::uint8_t pending() const { return pending_; }
    // Takes the highest-priority pending source (its pending bit clears) for an entry at `return_address`;
    // returns its number.
    int acknowledge(std::uint16_t return_address);
    const InterruptEntry& last_interrupt() const { return last_interrupt_; }
    // A reset of the target drops what was pending.
    void clear_pending() { set_pending(0); }

    // --- Watchdog. With resets on, expiry resets the chip's registers and raises a reset request the
    // target takes (CPU registers); otherwise expiry is only counted.
    void set_watchdog_resets(bool on) { watchdog_resets_ = on; }
    bool take_reset_request();
    std::uint64_t watchdog_expiries() const { return watchdog_expiries_; }
    // Target time left before the watchdog expires.
    std::uint64_t watchdog_left() const { return watchdog_clear_at_ + watchdog_cycles - time_; }

    // --- Pins and stimulus.
    PortView port(int n) const;
    // Drives a pin from outside (or releases it); false for a port the chip does not have.
    bool drive_pin(PinName pin, PinDrive drive);
    // Replaces any stimulus; change times count from now, or with `at_next_run` from the target's next
    // run (start_armed_stimulus). False (nothing changed) when a change names a port the chip does not
    // have; `error` says which.
    bool start_stimulus(std::vector<StimulusChange> changes, bool at_next_run, std::string& error);
    void start_armed_stimulus();
    void stop_stimulus();
    std::size_t stimulus_left() const { return stimulus_.size() - stimulus_next_; }

    // --- Waveforms: pins, pending interrupt lines, the timer (at each tick) and `registers`.
    bool start_recording(const std::string& path, std::vector<std::uint8_t> registers, std::uint32_t clock_hz,
                         std::string& error);
    // Ends the recording (if any); false with `error` when the file could not be written.
    bool stop_recording(std::string& error);
    bool recording() const { return vcd_ != nullptr; }
    std::string recording_path() const { return vcd_ ? vcd_->path() : std::string(); }

private:
    std::uint8_t reg(std::optional<std::uint8_t> address) const { return address ? io()[*address] : 0; }
    std::uint8_t* io() { return memory_.io.data(); }
    const std::uint8_t* io() const { return memory_.io.data(); }
    void rebuild_hooks();
    std::uint64_t next_event_time(bool for_cpu) const;
    void handle_time_events();
    void apply_due_stimulus();
    void apply_register(std::uint8_t address, bool by_target);
    bool is_port_register(std::uint8_t address) const;
    void update_pins();
    void raise(InterruptSource source);
    void set_pending(std::uint8_t pending);
    void chip_reset();
    void publish_timer();
    void record_register(std::uint8_t address);

    TargetMemory& memory_;
    IoMap map_;
    std::array<std::uint8_t, 256> hooks_{};
    std::array<std::uint8_t, 256> seen_{}; // the covered registers as the model last knew them
    std::vector<std::uint8_t> covered_;

    std::uint64_t time_ = 0;
    std::uint64_t slice_time_ = 0;
    std::uint64_t slice_cpu_ = 0;

    std::uint8_t pending_ = 0;
    InterruptEntry last_interrupt_;
    std::array<std::uint8_t, port_count> levels_{};
    std::array<std::uint8_t, port_count> driven_{};
    std::array<std::uint8_t, port_count> outside_{};

    bool watchdog_resets_ = false;
    bool reset_request_ = false;
    std::uint64_t watchdog_clear_at_ = 0;
    std::uint64_t watchdog_expiries_ = 0;

    std::vector<StimulusChange> stimulus_; // times made absolute
    std::size_t stimulus_next_ = 0;
    bool stimulus_armed_ = false; // times still count from the next run

    std::unique_ptr<VcdWriter> vcd_;
    std::array<std::array<int, 8>, port_count> pin_signal_{};
    std::array<int, interrupt_source_count> pending_signal_{};
    int timer_signal_ = -1;
    std::array<int, 256> register_signal_{};
};

} // namespace q8board
