// The board: line, target and protocol front joined under one lock, with execution caught up with
// the board clock on every call.
#include "board/board.h"

#include "wire/requests.h"

#include <algorithm>

namespace q8board {

Board::Board(std::shared_ptr<BoardClock> clock, BoardOptions options)
    : clock_(std::move(clock)), options_(options), line_(options.start_up_time, options.baud_rate),
      firmware_(target_, boot_button_), monitor_(target_.flash, options.flash_page_program_time) {
    // Power-up counts as a start-up: the ring indicator shows it.
    synced_at_ = clock_->now();
    line_.set_transfer_time(options.transfer_time);
    target_.waveform_files = options.waveform_files;
    target_.waveform_folder = options.waveform_folder;
    line_.set_record_limit(options.frame_record_limit);
    line_.restart(synced_at_);
}

void Board::catch_up() {
    duration now = clock_->now();
    duration elapsed = now - synced_at_;
    synced_at_ = now;
    if (mode_ != BoardMode::firmware || elapsed <= duration::zero()) {
        cycle_debt_ = 0.0;
        return;
    }
    if (!target_.running()) {
        cycle_debt_ = 0.0;
        // Target time goes on while the target is stopped unless the freeze option holds it.
        if (!target_.freeze_enabled) {
            double due = std::chrono::duration<double>(elapsed).count() * target_.clock_hz();
            target_.idle(
                static_cast<std::uint64_t>(std::min(due, static_cast<double>(options_.max_cycles_per_call))));
        }
        return;
    }
    cycle_debt_ += std::chrono::duration<double>(elapsed).count() * target_.clock_hz();
    double bound = static_cast<double>(options_.max_cycles_per_call);
    if (cycle_debt_ > bound) {
        cycle_debt_ = bound; // the target falls behind rather than the host waiting for it
    }
    if (cycle_debt_ < 1.0) {
        return;
    }
    auto due = static_cast<std::uint64_t>(cycle_debt_);
    std::uint64_t used = target_.execute(due);
    cycle_debt_ = target_.running() ? cycle_debt_ - static_cast<double>(used) : 0.0;
}

void Board::restart_board() {
    target_.reset();
    target_.reload_netlist();
    mode_ = boot_button_ ? BoardMode::flash_monitor : BoardMode::firmware;
    monitor_.restart(clock_->now());
    cycle_debt_ = 0.0;
}

void Board::serve_monitor(std::span<const std::uint8_t> payload, duration now) {
    auto answer = monitor_.answer(payload, now, line_.board_baud_rate());
    if (!answer.reply.empty()) {
        line_.send_reply(answer.reply, now);
    }
    // The reply still goes out at the old speed; the line changes after it. The speed then holds over
    // resets (opening the port again at the new speed resets the board) until power is removed.
    if (answer.new_baud_rate) {
        line_.set_board_baud_rate(*answer.new_baud_rate);
    }
    if (answer.start_firmware) {
        target_.reset();
        target_.reload_netlist();
        mode_ = BoardMode::firmware;
        cycle_debt_ = 0.0;
    }
    if (answer.restart_monitor) {
        monitor_.restart(now);
    }
}

void Board::write(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    catch_up();
    duration now = clock_->now();
    auto frames = line_.receive(bytes);
    if (!line_.ready(now)) {
        return; // held in reset or starting up: the board is not listening yet
    }
    for (const auto& payload : frames) {
        if (mode_ == BoardMode::flash_monitor && payload.size() == 2 &&
            payload[0] == wire::request::boot_button) {
            // The boot button is the board's, not the firmware's: "K n" works in both modes, so the
            // button held for a reset into the monitor can be released from there.
            boot_button_ = payload[1] != 0;
            line_.send_reply(std::vector<std::uint8_t>{wire::reply::ok}, now);
        } else if (mode_ == BoardMode::flash_monitor) {
            serve_monitor(payload, now);
        } else {
            line_.send_reply(firmware_.answer(payload), now);
        }
    }
}

std::vector<std::uint8_t> Board::read(std::size_t max_bytes, duration timeout) {
    // Waits in slices of board time so a manual clock moves forward and a steady one polls cheaply.
    constexpr duration slice = std::chrono::milliseconds(2);
    duration deadline = clock_->now() + timeout;
    for (;;) {
        duration wait;
        {
            std::lock_guard lock(mutex_);
            catch_up();
            duration now = clock_->now();
            auto bytes = line_.take_arrived(max_bytes, now);
            if (!bytes.empty() || max_bytes == 0 || now >= deadline) {
                return bytes;
            }
            wait = std::min(deadline - now, slice);
            duration next = line_.next_arrival();
            if (next >= duration::zero() && next > now) {
                wait = std::min(wait, next - now);
            }
        }
        clock_->sleep_for(std::max(wait, duration(1)));
    }
}

bool Board::wait_for_stop(duration longest) {
    // The target runs only when the board is asked: it is caught up in slices that start short (a
    // subroutine stepped over ends within microseconds) and grow, so a long run costs few wake-ups.
    constexpr duration first_slice = std::chrono::microseconds(20);
    constexpr duration longest_slice = std::chrono::milliseconds(2);
    duration deadline = clock_->now() + longest;
    duration slice = first_slice;
    for (;;) {
        duration wait;
        {
            std::lock_guard lock(mutex_);
            catch_up();
            if (!target_.running() || mode_ != BoardMode::firmware) {
                return true;
            }
            duration now = clock_->now();
            if (now >= deadline) {
                return false;
            }
            wait = std::min(deadline - now, slice);
        }
        clock_->sleep_for(std::max(wait, duration(1)));
        slice = std::min(slice * 2, longest_slice);
    }
}

int Board::read_byte(duration timeout) {
    auto bytes = read(1, timeout);
    return bytes.empty() ? -1 : bytes[0];
}

std::optional<Board::duration> Board::next_reply_byte() {
    std::lock_guard lock(mutex_);
    duration next = line_.next_arrival();
    if (next < duration::zero()) {
        return std::nullopt;
    }
    return next;
}

std::uint8_t Board::modem_status() {
    std::lock_guard lock(mutex_);
    catch_up();
    return line_.modem_status(clock_->now());
}

void Board::set_dtr(bool on) {
    std::lock_guard lock(mutex_);
    apply_lines(on, rts_);
}

void Board::set_rts(bool on) {
    std::lock_guard lock(mutex_);
    apply_lines(dtr_, on);
}

void Board::set_lines(bool dtr, bool rts) {
    std::lock_guard lock(mutex_);
    apply_lines(dtr, rts);
}

void Board::apply_lines(bool dtr, bool rts) {
    catch_up();
    dtr_ = dtr;
    rts_ = rts;
    bool was_held = line_.held_in_reset();
    bool restarted = line_.set_lines(dtr, rts, clock_->now());
    if (!was_held && line_.held_in_reset()) {
        target_.stop();
    }
    if (restarted) {
        restart_board();
    }
}

void Board::set_baud_rate(std::uint32_t bits_per_second) {
    std::lock_guard lock(mutex_);
    line_.set_host_baud_rate(bits_per_second);
}

std::uint32_t Board::board_baud_rate() const {
    std::lock_guard lock(mutex_);
    return line_.board_baud_rate();
}

std::size_t Board::queued_reply_bytes() const {
    std::lock_guard lock(mutex_);
    return line_.queued_reply_bytes();
}

std::vector<std::vector<std::uint8_t>> Board::frame_record() const {
    std::lock_guard lock(mutex_);
    return line_.frame_record();
}

void Board::clear_frame_record() {
    std::lock_guard lock(mutex_);
    line_.clear_frame_record();
}

void Board::add_fault(const ReplyFault& fault) {
    std::lock_guard lock(mutex_);
    line_.add_fault(fault);
}

void Board::clear_faults() {
    std::lock_guard lock(mutex_);
    line_.clear_faults();
}

void Board::set_boot_button(bool held) {
    std::lock_guard lock(mutex_);
    boot_button_ = held;
}

bool Board::boot_button() const {
    std::lock_guard lock(mutex_);
    return boot_button_;
}

bool Board::flash_busy() {
    std::lock_guard lock(mutex_);
    return mode_ == BoardMode::flash_monitor && monitor_.busy(clock_->now());
}

BoardMode Board::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

bool Board::starting_up() {
    std::lock_guard lock(mutex_);
    return !line_.ready(clock_->now());
}

std::uint32_t Board::status_word() {
    std::lock_guard lock(mutex_);
    catch_up();
    return target_.status_word();
}

Registers Board::registers() {
    std::lock_guard lock(mutex_);
    catch_up();
    return target_.cpu.registers();
}

void Board::set_registers(const Registers& registers) {
    std::lock_guard lock(mutex_);
    catch_up();
    target_.cpu.registers() = registers;
    target_.cpu.registers().pc &= 0x3FFF;
}

std::vector<std::uint8_t> Board::read_memory(char area, std::uint32_t address, std::size_t count) {
    std::lock_guard lock(mutex_);
    catch_up();
    auto bytes = target_.memory.area(area);
    if (address >= bytes.size()) {
        return {};
    }
    count = std::min<std::size_t>(count, bytes.size() - address);
    return {bytes.begin() + address, bytes.begin() + address + count};
}

bool Board::write_memory(char area, std::uint32_t address, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    catch_up();
    auto bytes = target_.memory.area(area);
    if (address > bytes.size() || data.size() > bytes.size() - address) {
        return false;
    }
    std::copy(data.begin(), data.end(), bytes.begin() + address);
    return true;
}

std::string Board::install_netlist(std::span<const std::uint8_t> personality) {
    std::lock_guard lock(mutex_);
    catch_up();
    std::string problem = target_.flash.install_netlist(personality);
    if (problem.empty()) {
        target_.reload_netlist();
    }
    return problem;
}

} // namespace q8board
