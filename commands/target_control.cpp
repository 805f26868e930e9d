#include "commands/target_control.h"

#include "base/cldb_exception.h"
#include "engine/board_exchange.h"
#include "formats/mr_exchange.h"
#include "formats/mw_packet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace cldb {

namespace {

// How often the status word is read while the target runs (as "untilstop" does).
constexpr std::int64_t poll_ms = 20;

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
    target_registers registers;
    registers.a = record[1];
    registers.b = record[2];
    registers.x = record[3];
    registers.dsp = record[4];
    unsigned field = record[5] | (unsigned{record[6]} << 8);
    registers.pc = static_cast<std::uint16_t>(field & 0x3FFF);
    registers.zero = (field & 0x4000) != 0;
    registers.carry = (field & 0x8000) != 0;
    registers.psp = record[7];
    return registers;
}

std::uint16_t return_address_at(const std::vector<std::uint8_t>& ram, std::uint8_t at) {
    return static_cast<std::uint16_t>(ram[at] | ((ram[static_cast<std::uint8_t>(at + 1)] & 0x3F) << 8));
}

std::vector<call_frame> walk_call_stack(const std::vector<std::uint8_t>& ram, std::uint8_t psp,
                                        std::uint8_t base,
                                        const std::function<std::uint8_t(std::uint16_t)>& opcode_at) {
    std::vector<call_frame> frames;
    // The stack grows up by 2 per CALL; at most 128 entries fit in the RAM.
    std::uint8_t at = psp;
    while (at != base && frames.size() < 128 && ram.size() >= 256) {
        at = static_cast<std::uint8_t>(at - 2);
        std::uint16_t address = return_address_at(ram, at);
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
    std::string name = context_.port().port_name();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name == "SIM";
}

target_registers target_control::registers() {
    if (!exchange_register_record(context_, 'G', 'G', reply_.data())) {
        throw target_failure("no complete reply from the board");
    }
    return decode_register_record(reply_.data());
}

target_registers target_control::step() {
    if (!exchange_register_record(context_, 'C', 'S', reply_.data())) {
        throw target_failure("no complete reply from the board");
    }
    return decode_register_record(reply_.data());
}

void target_control::stop() {
    if (!exchange_register_record(context_, 'C', 'H', reply_.data())) {
        throw target_failure("no complete reply from the board");
    }
}

std::uint32_t target_control::status_word() {
    if (status_.execute(context_, {"status"}) != 0) {
        throw target_failure("no complete reply from the board");
    }
    return context_.record().board_status;
}

std::vector<std::uint8_t> target_control::read(char area_code, std::uint32_t address, std::uint32_t count) {
    host_stream& stream = context_.connection();
    std::vector<std::uint8_t> data;
    while (count > 0) {
        std::uint32_t chunk = std::min<std::uint32_t>(count, 128);
        mr_result read = read_memory_block(stream, area_code, address, chunk, reply_.data() + 1);
        if (!read.ok()) {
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
    std::uint8_t opcode = read('A', address, 1)[0];
    std::uint8_t operand = read('A', (address & 0x3F00u) | ((address + 1u) & 0xFFu), 1)[0];
    return q8isa::decode(opcode, operand, address);
}

bool target_control::breakpoint_set_at(std::uint16_t address) {
    return read('B', address, 1)[0] != 0;
}

void target_control::set_breakpoint(std::uint16_t address, bool on) {
    host_stream& stream = context_.connection();
    std::size_t received =
        exchange(stream,
                 {'B', static_cast<std::uint8_t>(on ? 'S' : 'C'), static_cast<std::uint8_t>(address >> 8),
                  static_cast<std::uint8_t>(address)},
                 reply_.data(), 30);
    if (!whole_reply(stream, received, 1) || reply_[0] != 0) {
        throw target_failure(on ? "the board did not set the temporary breakpoint"
                                : "the board did not clear the temporary breakpoint");
    }
}

run_outcome target_control::run_to(std::uint16_t address, std::int64_t limit_ms) {
    const bool temporary = !breakpoint_set_at(address);
    if (temporary) {
        set_breakpoint(address, true);
    }
    run_outcome outcome;
    try {
        host_stream& stream = context_.connection();
        std::size_t received = exchange(stream, {'C', 'R'}, reply_.data(), 1);
        if (!whole_reply(stream, received, 1) || reply_[0] != 0) {
            throw target_failure("the board did not start the target");
        }
        context_.record().board_status |= board_status_bit::running;
        context_.last_board_status().previous_word |= board_status_bit::running;
        outcome = wait_until_stopped(limit_ms);
    } catch (const serial_exception&) {
        // An Abort (or a line failure) ends the wait; the target is stopped and the user's breakpoints
        // put back before the reason is passed on.
        context_.port().clear_abandon();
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
    return outcome;
}

run_outcome target_control::wait_until_stopped(std::int64_t limit_ms) {
    engine_clock& clock = context_.clock();
    const std::int64_t start = clock.now_ms();
    run_outcome outcome;
    for (;;) {
        context_.port().throw_if_abandoned();
        std::uint32_t word = status_word();
        if ((word & board_status_bit::running) == 0) {
            outcome.stop_reason = static_cast<std::uint8_t>(word & board_status_bit::stop_reason_mask);
            break;
        }
        if (clock.now_ms() - start >= limit_ms) {
            stop();
            outcome.how = run_outcome::ending::timed_out;
            status_word();
            break;
        }
        clock.sleep_ms(poll_ms);
    }
    outcome.registers = registers();
    return outcome;
}

} // namespace cldb
