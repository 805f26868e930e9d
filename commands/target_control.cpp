/*
 * Implements the debugger's board access for stepping and checks: register reads that reuse the
 * record's copy when it is current, chunked memory reads, single steps, breakpoint set and clear,
 * and a run to an address. The record's board status word and the registers-current mark are kept
 * in step with what each request leaves on the board, so a later step can skip a register read.
 * run_to sets its mark and temporary breakpoint, starts the target, and hands over to
 * wait_until_stopped, which polls status_word through the shared status command. On return,
 * time-out, abort or target failure, run_to undoes the mark and the breakpoint. walk_call_stack
 * and return_address_at decode the program stack from a RAM image and send nothing themselves.
 */
#include "commands/target_control.h"

#include "base/cldb_exception.h"
#include "engine/board_exchange.h"
#include "formats/mr_exchange.h"
#include "formats/mw_packet.h"
#include "wire/areas.h"
#include "wire/register_record.h"
#include "wire/requests.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace cldb {

namespace {

// The longest wait between two status reads while the target runs: the line wakes the wait sooner
// when its board can tell the target stopped (the simulated one); a real line returns at once.
constexpr std::int32_t poll_ms = 20;

// An opcode counts as a CALL when its high nibble is 9 or 5: 0x93 and 0x5A match, 0x63 does not.
bool is_call_opcode(std::uint8_t opcode) {
    return (opcode & 0xF0) == 0x90 || (opcode & 0xF0) == 0x50;
}

} // namespace

void start_line(engine_context& context) {
    if (!context.gui_mode() && !context.host().console_at_line_start()) {
        context.console() << "\n";
    }
}

target_registers decode_register_record(const std::uint8_t* record) {
    const wire::register_record decoded = wire::decode_registers(record);
    return {.a = decoded.a,
            .b = decoded.b,
            .x = decoded.x,
            .dsp = decoded.dsp,
            .psp = decoded.psp,
            .pc = decoded.pc(),
            .zero = decoded.zero(),
            .carry = decoded.carry()};
}

std::uint16_t return_address_at(const std::vector<std::uint8_t>& ram, std::uint8_t at) {
    // The 0x3F mask keeps 14 address bits. at+1 is cast to 8 bits, so an entry at 0xFF takes its
    // high byte from ram[0]. Example: ram[0x10]=0x34, ram[0x11]=0xC2 gives 0x0234.
    return static_cast<std::uint16_t>(ram[at] | ((ram[static_cast<std::uint8_t>(at + 1)] & 0x3F) << 8));
}

std::vector<call_frame> walk_call_stack(const std::vector<std::uint8_t>& ram, std::uint8_t psp,
                                        std::uint8_t base,
                                        const std::function<std::uint8_t(std::uint16_t)>& opcode_at,
                                        const std::vector<q8isa::InterruptFrame>& interrupts) {
    std::vector<call_frame> frames;
    // The stack grows up by 2 per CALL; at most 128 entries fit in the RAM.
    std::uint8_t at = psp;
    // The walk also stops when the image is shorter than 256 bytes, since its 8-bit indexes reach
    // anywhere in 0..255.
    while (at != base && frames.size() < 128 && ram.size() >= 256) {
        // The step down comes first, so PSP itself is one past the top entry. PSP 0x24 reads
        // entries at 0x22, then 0x20, and on until base.
        at = static_cast<std::uint8_t>(at - 2);
        std::uint16_t address = return_address_at(ram, at);
        auto interrupt =
            std::find_if(interrupts.begin(), interrupts.end(),
                         [&](const q8isa::InterruptFrame& frame) { return frame.stack_address == at; });
        // A marked interrupt frame is kept without the CALL check, since its return address does
        // not follow a CALL.
        if (interrupt != interrupts.end()) {
            frames.push_back({address, at, interrupt->source});
            continue;
        }
        // A CALL is 2 bytes in the same page, so the return address follows it there.
        std::uint16_t call = static_cast<std::uint16_t>((address & 0x3F00) | ((address - 2) & 0xFF));
        if (!is_call_opcode(opcode_at(call))) {
            break;
        }
        frames.push_back({address, at});
    }
    return frames;
}

target_control::target_control(engine_context& context, command_base& status)
    : context_(context), status_(status) {}

bool target_control::on_simulated_board() const {
    return context_.port().is_simulated();
}

target_registers target_control::registers() {
    // A fresh read here is not marked current, unlike in registers_of_stopped_target, because the
    // target may still be running.
    if (context_.registers_current()) {
        return decode_register_record(context_.record().raw_registers.data());
    }
    if (!exchange_register_record(context_, wire::request::registers, wire::register_form::read,
                                  reply_.data())) {
        throw target_failure("no complete reply from the board");
    }
    return decode_register_record(reply_.data());
}

target_registers target_control::registers_of_stopped_target() {
    if (!exchange_register_record(context_, wire::request::registers, wire::register_form::read,
                                  reply_.data())) {
        throw target_failure("no complete reply from the board");
    }
    context_.note_registers_current();
    return decode_register_record(reply_.data());
}

target_registers target_control::step(const q8isa::instruction& stepped) {
    if (!exchange_register_record(context_, wire::request::run_control, wire::run_form::step,
                                  reply_.data())) {
        throw target_failure("no complete reply from the board");
    }
    target_registers after = decode_register_record(reply_.data());
    // After HALT or an undefined opcode the board holds its own stop reason, so the real word is
    // read through the status command, which updates the record.
    if (!stepped.defined || stepped.mnemonic == "HALT") {
        status_word();
    } else {
        // As a status read would have found it: stopped, not started, no stop reason.
        const std::uint32_t word =
            context_.record().board_status &
            ~(board_status_bit::running | board_status_bit::started | board_status_bit::stop_reason_mask);
        context_.record().board_status = word;
        remembered_board_status& previous = context_.last_board_status();
        // Notifies only when the word changed or the target was last seen running, the same test a
        // real status read would apply.
        if (word != previous.previous_word || previous.running) {
            context_.notify(notify_engine_state);
        }
        previous.previous_word = word;
        previous.running = false;
    }
    // A status read changes nothing on the board: the step's registers still hold.
    context_.note_registers_current();
    return after;
}

void target_control::stop() {
    if (!exchange_register_record(context_, wire::request::run_control, wire::run_form::halt,
                                  reply_.data())) {
        throw target_failure("no complete reply from the board");
    }
    // A halt exchanges a register record as a step does, so afterwards the registers count as
    // current.
    context_.note_registers_current();
}

std::uint32_t target_control::status_word() {
    // Runs the status command with the single word "status". A nonzero result counts as a missing
    // reply, and the word is taken from the record that command updated.
    if (status_.execute(context_, {"status"}) != 0) {
        throw target_failure("no complete reply from the board");
    }
    return context_.record().board_status;
}

std::vector<std::uint8_t> target_control::read(char area_code, std::uint32_t address, std::uint32_t count) {
    host_stream& stream = context_.connection();
    std::vector<std::uint8_t> data;
    while (count > 0) {
        // Example: 300 bytes from 0x40 are read at 0x40, 0xC0 and 0x140, as 128, 128 and 44 bytes.
        std::uint32_t chunk = std::min<std::uint32_t>(count, 128);
        mr_result read = read_memory_block(stream, area_code, address, chunk, reply_.data() + 1);
        if (!read.ok()) {
            // A line fault adds the failing address in hex to the message. A refusal gets a fixed
            // text, and any other failure uses describe.
            if (read.line_fault()) {
                char where[16];
                std::snprintf(where, sizeof where, " at %x", static_cast<unsigned>(address));
                throw target_failure(describe(read) + where);
            }
            throw target_failure(read.how == mr_result::outcome::refused ? "the board refused a read"
                                                                         : describe(read));
        }
        data.insert(data.end(), reply_.begin() + 1, reply_.begin() + 1 + chunk);
        address += chunk;
        count -= chunk;
    }
    return data;
}

q8isa::instruction target_control::instruction_at(std::uint16_t address) {
    // The operand comes from the same page: one read unless the opcode is the page's last byte.
    if ((address & 0xFFu) != 0xFFu) {
        // Example: at 0x0210 the bytes at 0x0210 and 0x0211 come in one read.
        std::vector<std::uint8_t> bytes = read(wire::area::program, address, 2);
        return q8isa::decode(bytes[0], bytes[1], address);
    }
    std::uint8_t opcode = read(wire::area::program, address, 1)[0];
    // Example: at 0x02FF the operand is read from 0x0200, the start of the same page.
    std::uint8_t operand = read(wire::area::program, address & 0x3F00u, 1)[0];
    return q8isa::decode(opcode, operand, address);
}

bool target_control::breakpoint_set_at(std::uint16_t address) {
    // Any nonzero byte in the breakpoint area counts as a set breakpoint.
    return read(wire::area::breakpoint, address, 1)[0] != 0;
}

void target_control::set_breakpoint(std::uint16_t address, bool on) {
    host_stream& stream = context_.connection();
    std::size_t received =
        exchange(stream,
                 {wire::request::breakpoint, on ? wire::breakpoint_form::set : wire::breakpoint_form::clear,
                  static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)},
                 reply_.data(), 30);
    if (!whole_reply(stream, received, 1) || reply_[0] != 0) {
        throw target_failure(on ? "the board did not set the temporary breakpoint"
                                : "the board did not clear the temporary breakpoint");
    }
}

run_outcome target_control::run_to(std::uint16_t address, std::int64_t limit_ms) {
    // The stop at `address` stands even where a breakpoint's condition there is false.
    struct run_to_mark {
        engine_context& context;
        ~run_to_mark() { context.set_run_to_address(std::nullopt); }
    } mark{context_};
    context_.set_run_to_address(address);
    // A breakpoint the user already has is neither set nor cleared here, so it is still there
    // after the run.
    const bool temporary = !breakpoint_set_at(address);
    if (temporary) {
        set_breakpoint(address, true);
    }
    run_outcome outcome;
    try {
        host_stream& stream = context_.connection();
        std::size_t received =
            exchange(stream, {wire::request::run_control, wire::run_form::run}, reply_.data(), 1);
        if (!whole_reply(stream, received, 1) || reply_[0] != 0) {
            throw target_failure("the board did not start the target");
        }
        // Running is marked in both the record and the remembered word before polling, so the
        // first status read that finds the target stopped counts as a change and notifies.
        context_.record().board_status |= board_status_bit::running;
        context_.last_board_status().previous_word |= board_status_bit::running;
        outcome = wait_until_stopped(limit_ms);
    } catch (const serial_exception&) {
        // An Abort (or a line failure) ends the wait; the target is stopped and the user's breakpoints
        // put back before the reason is passed on.
        context_.port().clear_abandon();
        // The cleanup is best effort; a second failure is swallowed so the first exception is the
        // one passed on.
        try {
            stop();
            if (temporary) {
                set_breakpoint(address, false);
            }
        } catch (...) {
            // The line itself failed: what the board holds cannot be put right from here.
        }
        throw;
    } catch (const target_failure&) {
        try {
            stop();
            if (temporary) {
                set_breakpoint(address, false);
            }
        } catch (...) {
        }
        throw;
    }
    if (temporary) {
        set_breakpoint(address, false);
    }
    // Read last, with the target stopped and nothing more to send, so the next step need not read them.
    outcome.registers = registers_of_stopped_target();
    return outcome;
}

run_outcome target_control::wait_until_stopped(std::int64_t limit_ms) {
    engine_clock& clock = context_.clock();
    // The time limit is measured on the engine's clock from this first reading.
    const std::int64_t start = clock.now_ms();
    run_outcome outcome;
    for (;;) {
        // Each poll first checks for an Abort, which throws serial_exception out to run_to.
        context_.port().throw_if_abandoned();
        std::uint32_t word = status_word();
        if ((word & board_status_bit::running) == 0) {
            outcome.stop_reason = static_cast<std::uint8_t>(word & board_status_bit::stop_reason_mask);
            break;
        }
        if (clock.now_ms() - start >= limit_ms) {
            // On time-out the target is stopped and the status read again, so the record holds the
            // stopped state. stop_reason stays 0.
            stop();
            outcome.how = run_outcome::ending::timed_out;
            status_word();
            break;
        }
        // Waits at most 20 ms and never past the limit: with a limit of 50 and 45 ms gone, it
        // waits 5 ms.
        context_.port().wait_for_target_stop(
            static_cast<std::int32_t>(std::min<std::int64_t>(poll_ms, limit_ms - (clock.now_ms() - start))));
    }
    return outcome;
}

} // namespace cldb
