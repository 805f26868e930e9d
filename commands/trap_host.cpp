/*
 * Keeps the board's breakpoint bytes in step with the user's breakpoints and judges each stop at
 * one. check_trap_stop works on a copy of the trap book: it reads the registers, picks the
 * breakpoints armed at PC and compiles their conditions and messages. It then gathers the RAM and
 * I/O bytes those need, reads them in at most one block per area, and evaluates each breakpoint.
 * Only the new hit counts are written back to the live book, by id. place_traps compares the
 * addresses armed before a change with those armed now and sends only the differences.
 */
#include "commands/trap_host.h"

#include "commands/target_control.h"
#include "engine/board_exchange.h"
#include "formats/mr_exchange.h"
#include "wire/areas.h"
#include "wire/requests.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

namespace cldb {

namespace {

std::string hex4(std::uint32_t address) {
    char text[12];
    // Prints at least four hex digits, so 22 comes out as "0x0016". The 12-byte buffer also holds
    // a full 32-bit value.
    std::snprintf(text, sizeof text, "0x%04x", address);
    return text;
}

// Reads the bytes the expressions name into `area` (256 bytes); one block from the lowest to the
// highest address, or the whole area when an address is computed. False when the board did not answer.
bool read_needed(host_stream& stream, char area_code, const std::set<std::uint8_t>& bytes, bool whole,
                 std::array<std::uint8_t, 256>& area) {
    // Nothing to read is a success without any exchange with the board. Otherwise the block spans
    // the lowest to the highest named byte. For bytes 0x10 and 0x20 it reads 17 bytes from 0x10
    // into area[0x10..0x20], so each byte lands at the index of its own address.
    if (!whole && bytes.empty()) {
        return true;
    }
    const std::uint32_t first = whole ? 0 : *bytes.begin();
    const std::uint32_t count = whole ? 256 : *bytes.rbegin() - first + 1;
    return read_memory_block(stream, area_code, first, count, area.data() + first).ok();
}

bool set_board_breakpoint(engine_context& context, std::uint32_t address, bool on) {
    host_stream& stream = context.connection();
    std::array<std::uint8_t, 32> reply{};
    const std::size_t received =
        exchange(stream,
                 {wire::request::breakpoint, on ? wire::breakpoint_form::set : wire::breakpoint_form::clear,
                  static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)},
                 reply.data(), 30);
    return whole_reply(stream, received, 1) && reply[0] == 0;
}

} // namespace

trap_verdict check_trap_stop(engine_context& context) {
    trap_book book = context.record().debug().traps();
    // With no breakpoints at all the stop is the board's own, and it stands without reading
    // anything.
    if (book.empty()) {
        return trap_verdict::stop;
    }
    std::array<std::uint8_t, 16> record{};
    if (!exchange_register_record(context, wire::request::registers, wire::register_form::read,
                                  record.data())) {
        return trap_verdict::stop;
    }
    context.note_registers_current();
    const target_registers registers = decode_register_record(record.data());
    std::vector<trap*> here = book.armed_at(registers.pc);
    // A stop where no breakpoint is armed stands. So does a stop at the run-to address, whatever
    // the breakpoints there say.
    if (here.empty() || context.run_to_address() == registers.pc) {
        return trap_verdict::stop;
    }
    const auto symbols = context.record().debug().symbols();
    std::vector<compiled_trap> compiled;
    std::set<std::uint8_t> ram_bytes, io_bytes;
    bool whole_ram = false, whole_io = false;
    auto note_needs = [&](const trap_expression& expression) {
        ram_bytes.insert(expression.ram_bytes().begin(), expression.ram_bytes().end());
        io_bytes.insert(expression.io_bytes().begin(), expression.io_bytes().end());
        whole_ram = whole_ram || expression.whole_ram();
        whole_io = whole_io || expression.whole_io();
    };
    // compiled is filled in the same order as here, so the same index in both refers to the same
    // breakpoint.
    for (trap* each : here) {
        compiled.push_back(trap_book::compile(*each, *symbols));
        if (compiled.back().condition) {
            note_needs(*compiled.back().condition);
        }
        if (compiled.back().message) {
            for (const trap_expression& part : compiled.back().message->parts()) {
                note_needs(part);
            }
        }
    }
    std::array<std::uint8_t, 256> ram{}, io{};
    host_stream& stream = context.connection();
    if (!read_needed(stream, wire::area::data, ram_bytes, whole_ram, ram) ||
        !read_needed(stream, wire::area::io, io_bytes, whole_io, io)) {
        return trap_verdict::stop;
    }
    // Conditions and messages are evaluated against these registers and the two 256-byte images.
    // Bytes that were not read stay 0.
    trap_machine machine{registers.a,  registers.b,    registers.x,     registers.psp, registers.dsp,
                         registers.pc, registers.zero, registers.carry, ram.data(),    io.data()};
    bool stop = false;
    std::vector<std::pair<int, std::uint64_t>> counted;
    std::vector<std::string> messages;
    for (std::size_t index = 0; index < here.size(); ++index) {
        trap& each = *here[index];
        // A condition that no longer compiles stops, so the user sees the problem rather than a miss.
        if (!each.condition_problem.empty()) {
            stop = true;
            continue;
        }
        // A false condition is not a hit: the breakpoint is neither counted nor stopped at.
        if (compiled[index].condition && compiled[index].condition->evaluate(machine) == 0) {
            continue;
        }
        // Every true condition counts, even when the hit rule then says go on. With hit_count 1
        // this is hit number 2, and stops_at(2) decides.
        counted.emplace_back(each.id, each.hit_count + 1);
        if (!each.hits.stops_at(each.hit_count + 1)) {
            continue;
        }
        // A logpoint whose hit rule fires prints its message and does not stop.
        if (compiled[index].message) {
            messages.push_back(compiled[index].message->format(machine));
            continue;
        }
        stop = true;
    }
    if (!counted.empty()) {
        // The counts go back to the live book by id, because `book` is a copy. An id the live book
        // no longer has is skipped.
        context.record().debug().edit_traps([&](trap_book& live) {
            for (const auto& [id, hits] : counted) {
                if (trap* entry = live.find(id)) {
                    entry->hit_count = hits;
                }
            }
        });
        context.notify(notify_traps);
    }
    if (!messages.empty()) {
        start_line(context);
        for (const std::string& message : messages) {
            context.console() << message << "\n";
            context.result().log_lines.push_back(message);
        }
    }
    return stop ? trap_verdict::stop : trap_verdict::go_on;
}

bool place_traps(engine_context& context, const std::vector<std::uint32_t>& before) {
    const std::vector<std::uint32_t> wanted = context.record().debug().traps().armed_addresses();
    bool ok = true;
    // Addresses no longer wanted are cleared first, then new ones are set; addresses in both lists
    // are left alone. binary_search expects armed_addresses in ascending order.
    for (std::uint32_t address : before) {
        if (!std::binary_search(wanted.begin(), wanted.end(), address) &&
            !set_board_breakpoint(context, address, false)) {
            start_line(context);
            context.console() << "trap: the board did not clear the breakpoint at " << hex4(address) << "\n";
            // A refused address is reported and the loop goes on with the rest. The result is
            // false if any address failed.
            ok = false;
        }
    }
    for (std::uint32_t address : wanted) {
        // Those already armed before are on the board.
        if (std::find(before.begin(), before.end(), address) != before.end()) {
            continue;
        }
        if (!set_board_breakpoint(context, address, true)) {
            start_line(context);
            context.console() << "trap: the board did not set the breakpoint at " << hex4(address) << "\n";
            ok = false;
        }
    }
    context.notify(notify_breakpoints);
    return ok;
}

void resolve_traps_after_download(engine_context& context, const std::string& program_file) {
    if (context.record().debug().traps().empty()) {
        return;
    }
    // The armed set before resolving is what the board holds, so place_traps can move the bytes
    // afterwards.
    const std::vector<std::uint32_t> before = context.record().debug().traps().armed_addresses();
    const auto symbols = context.record().debug().symbols();
    std::vector<trap_change> changes;
    context.record().debug().edit_traps(
        [&](trap_book& book) { changes = book.resolve(*symbols, program_file); });
    const trap_book book = context.record().debug().traps();
    // Each change yields one line, and a change whose breakpoint is no longer in the book is
    // skipped. With a new address the line ends with the note, if any, then "now at 0x0016";
    // without one it ends with "unresolved:" and the note.
    for (const trap_change& change : changes) {
        const trap* entry = book.find(change.id);
        if (entry == nullptr) {
            continue;
        }
        start_line(context);
        context.console() << "trap " << entry->id << ": " << entry->location();
        if (change.new_address) {
            context.console() << (change.note.empty() ? "" : " " + change.note + ",") << " now at "
                              << hex4(*change.new_address) << "\n";
        } else {
            context.console() << " unresolved: " << change.note << "\n";
        }
    }
    // The result is not used here; a refused address has already printed its own line.
    place_traps(context, before);
    context.notify(notify_traps);
}

std::string describe_trap(const trap& entry) {
    // The parts come in a fixed order: id and location, address or "unresolved", state, note,
    // condition, hit rule when one is set, log message, condition problem, then the count. The
    // count reads "1 hit" but "0 hits" or "3 hits".
    std::string text = std::to_string(entry.id) + " " + entry.location();
    if (entry.address) {
        text += " at " + hex4(*entry.address);
    } else {
        text += " unresolved";
    }
    text += entry.enabled ? " enabled" : " disabled";
    if (!entry.note.empty()) {
        text += " (" + entry.note + ")";
    }
    if (!entry.condition.empty()) {
        text += ", if " + entry.condition;
    }
    if (entry.hits.how != hit_rule::kind::none) {
        text += ", hits " + entry.hits.text();
    }
    if (!entry.log_message.empty()) {
        text += ", log \"" + entry.log_message + "\"";
    }
    if (!entry.condition_problem.empty()) {
        text += ", " + entry.condition_problem;
    }
    text += ", " + std::to_string(entry.hit_count) + (entry.hit_count == 1 ? " hit" : " hits");
    return text;
}

} // namespace cldb
