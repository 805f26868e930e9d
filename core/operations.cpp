/*
 * Builds the typed operations the core posts. Each operation is an engine request: a word list, an
 * after-hook run on the engine thread once the command ends, and an empty completion slot that
 * `debugger_session::post` fills. Running commands share `with_status`, which copies the board
 * status word into the result. Memory and trap operations change the record only after the command
 * succeeded, and chip operations have no words and do their exchange inside the hook. `mode_of`
 * reads the last value, which `status` and `identity` set from the record's monitor flag.
 */
#include "core/operations.h"

#include "commands/chip_state.h"
#include "commands/trap_host.h"
#include "engine/engine_context.h"
#include "engine/memory_map.h"

#include <algorithm>
#include <functional>
#include <string>

namespace q8core {

namespace {

// The board status word as the command left it, so the front end sees the stop with the result.
void take_board_status(cldb::engine_context& context, command_result& result) {
    // The status word is loaded once as the hook runs, so the result keeps the value the command
    // left even if the record changes later.
    result.board_status = context.record().board_status.load();
}

// A chip request runs as the request's own hook: it has no console word, so the window's refreshes print
// nothing. The board's exchange fails the way a command's would.
operation chip_request(std::function<void(cldb::engine_context&, command_result&)> exchange) {
    return {{},
            [exchange = std::move(exchange)](cldb::engine_context& context, command_result& result) {
                // Without an open connection the exchange is not attempted and the result reports
                // not_connected.
                if (context.open_connection() == nullptr) {
                    result.report(result_status::not_connected, "no board is connected");
                    return;
                }
                // Any `std::exception` from the exchange becomes a line_lost result carrying its
                // text, so nothing escapes the hook.
                try {
                    exchange(context, result);
                } catch (const std::exception& error) {
                    result.report(result_status::line_lost, error.what());
                }
            },
            {}};
}

// Words plus the status hook; the running and stepping operations are built with this.
operation with_status(cldb::word_list words) {
    return {std::move(words), take_board_status, {}};
}

} // namespace

namespace ops {

operation words(cldb::word_list words) {
    return {std::move(words), {}, {}};
}

operation connect(std::string_view port, std::string_view baud) {
    return {cldb::requests::connect(port, baud), {}, {}};
}

operation disconnect() {
    return {cldb::requests::disconnect(), {}, {}};
}

operation run() {
    return with_status(cldb::requests::run());
}

operation stop() {
    return with_status(cldb::requests::stop());
}

operation status() {
    return {cldb::requests::status(),
            [](cldb::engine_context& context, command_result& result) {
                take_board_status(context, result);
                // One value, the monitor flag, so `mode_of` can tell firmware from monitor.
                result.values = {context.record().board_in_monitor.load()};
            },
            {}};
}

operation step_into() {
    return with_status(cldb::requests::step_into());
}

operation step_over() {
    return with_status(cldb::requests::step_over());
}

operation step_out() {
    return with_status(cldb::requests::step_out());
}

operation run_to(std::uint32_t address) {
    return with_status(cldb::requests::run_to(address));
}

operation registers() {
    return {cldb::requests::reg(),
            [](cldb::engine_context& context, command_result& result) {
                const auto& registers = context.record().registers;
                // Sized to `register_count` and indexed by `register_index`, so a front end reads
                // each register at a fixed place whatever the command printed.
                result.values.assign(register_count, 0);
                result.values[reg_a] = registers.a;
                result.values[reg_b] = registers.b;
                result.values[reg_x] = registers.x;
                result.values[reg_dsp] = registers.dsp;
                result.values[reg_psp] = registers.psp;
                result.values[reg_pc] = registers.pc;
                result.values[reg_status] = registers.status;
            },
            {}};
}

operation write_register(std::string_view name, std::uint16_t value) {
    return {cldb::requests::reg_write(name, value), {}, {}};
}

operation read_memory(std::string_view area, std::uint32_t first, std::uint32_t count) {
    return {cldb::requests::memory_read(area, first, count),
            [area = std::string(area), first, count](cldb::engine_context& context, command_result& result) {
                const cldb::a_mem_type* found = context.find_area(area);
                // The result keeps no bytes unless the command succeeded and the area exists with
                // a local buffer.
                if (found == nullptr || found->local_buffer == nullptr || !result.ok()) {
                    return;
                }
                // Clamped to the area. With size 256, first 250 and count 10, begin is 250 and end
                // is 250 + min(10, 6) = 256, giving 6 bytes; with first 300, begin and end are
                // both 256 and nothing is copied.
                const std::uint32_t begin = std::min(first, found->size);
                const std::uint32_t end = begin + std::min(count, found->size - begin);
                result.bytes.assign(found->local_buffer + begin, found->local_buffer + end);
            },
            {}};
}

operation write_memory(std::string_view area, std::uint32_t first, std::vector<std::uint8_t> bytes) {
    // Built here as decimal words: area "data", first 16 and bytes {1, 255} give "memory write
    // data 16 1 255".
    cldb::word_list words{"memory", "write", std::string(area), std::to_string(first)};
    for (std::uint8_t byte : bytes) {
        words.push_back(std::to_string(byte));
    }
    return {std::move(words),
            [area = std::string(area), first, bytes = std::move(bytes)](cldb::engine_context& context,
                                                                        command_result& result) {
                cldb::a_mem_type* found = context.find_area(area);
                if (!result.ok() || found == nullptr || found->local_buffer == nullptr) {
                    return;
                }
                // The record follows the board: the bytes it took are what it holds now.
                for (std::size_t index = 0; index < bytes.size(); ++index) {
                    // Bytes past the area's end are left out of the record, yet `result.bytes`
                    // still receives all of them.
                    if (first + index < found->size) {
                        found->local_buffer[first + index] = bytes[index];
                    }
                }
                result.bytes = bytes;
            },
            {}};
}

operation write_memory_bytes(std::string_view area, std::vector<byte_at> bytes) {
    operation op;
    // The first byte's words become the command and the rest go to `then` in order; with no bytes
    // the request carries no words at all.
    for (const byte_at& each : bytes) {
        cldb::word_list words = cldb::requests::memory_write(area, each.index, each.value);
        if (op.words.empty()) {
            op.words = std::move(words);
        } else {
            op.then.push_back(std::move(words));
        }
    }
    op.after = [area = std::string(area), bytes = std::move(bytes)](cldb::engine_context& context,
                                                                    command_result& result) {
        cldb::a_mem_type* found = context.find_area(area);
        if (!result.ok() || found == nullptr || found->local_buffer == nullptr) {
            return;
        }
        // Every byte went through: the record follows the board.
        for (const byte_at& each : bytes) {
            // Indexes past the area are skipped in the record, but every value is still appended
            // to `result.bytes`.
            if (each.index < found->size) {
                found->local_buffer[each.index] = each.value;
            }
            result.bytes.push_back(each.value);
        }
    };
    return op;
}

operation set_breakpoint(std::uint32_t address) {
    return {cldb::requests::break_set(address), {}, {}};
}

operation clear_breakpoint(std::uint32_t address) {
    return {cldb::requests::break_clear(address), {}, {}};
}

operation replace_traps(std::string owner, std::vector<cldb::trap> wanted) {
    operation op;
    // No words: the whole exchange is done in the hook, on the engine thread, the one that writes
    // the record.
    op.after = [owner = std::move(owner), wanted = std::move(wanted)](cldb::engine_context& context,
                                                                      command_result& result) {
        auto& debug = context.record().debug();
        // The addresses armed before the edit are kept so `place_traps` can set the board's
        // breakpoint bytes from the old set to the new one.
        const std::vector<std::uint32_t> before = debug.traps().armed_addresses();
        const auto symbols = debug.symbols();
        debug.edit_traps([&](cldb::trap_book& book) {
            book.remove_owned_by(owner);
            for (cldb::trap entry : wanted) {
                // Every wanted entry is tagged with this owner whatever it carried, so the next
                // replace for the owner removes it; the id `add` returns goes into `values` in the
                // given order.
                entry.owner = owner;
                result.values.push_back(static_cast<std::uint32_t>(book.add(std::move(entry), *symbols)));
            }
        });
        // Front ends are told of the new book before any board exchange, and with no board
        // connected the result stays as it is.
        context.notify(cldb::notify_traps);
        if (context.open_connection() == nullptr) {
            return;
        }
        try {
            if (!cldb::place_traps(context, before)) {
                result.report(result_status::refused, "the board did not take every breakpoint");
            }
        } catch (const std::exception& failure) {
            result.report(result_status::line_lost, failure.what());
        }
    };
    return op;
}

operation call_stack() {
    return {cldb::requests::call_stack(), {}, {}};
}

operation download(std::string_view file) {
    return {cldb::requests::pload(file), {}, {}};
}

operation identity() {
    return {cldb::requests::version(),
            [](cldb::engine_context& context, command_result& result) {
                // The version text replaces the message only on success; the monitor flag is set
                // either way.
                if (result.ok()) {
                    result.message = context.record().board_configuration.version().text();
                }
                result.values = {context.record().board_in_monitor.load()};
            },
            {}};
}

operation flash_status() {
    return {cldb::requests::flash_status(), {}, {}};
}

operation flash_enable() {
    return {cldb::requests::flash_enable(), {}, {}};
}

operation flash_table() {
    return {{"flash", "mct"}, {}, {}};
}

operation flash_write(cldb::requests::flash_kind kind, std::string_view file) {
    return {cldb::requests::flash_fwrite(kind, file), {}, {}};
}

operation chip_state() {
    return chip_request([](cldb::engine_context& context, command_result& result) {
        auto snapshot = cldb::read_chip_state(context);
        // An empty snapshot means no simulated chip; otherwise the bytes are the encoded snapshot.
        if (!snapshot) {
            result.report(result_status::refused, "the board has no simulated chip");
            return;
        }
        result.bytes = q8isa::encode_chip_snapshot(*snapshot);
    });
}

operation drive_pin(std::uint8_t port, std::uint8_t bit, std::uint8_t drive) {
    return chip_request([port, bit, drive](cldb::engine_context& context, command_result& result) {
        // Driven leaves the result as it is; each other outcome is reported with its own status.
        switch (cldb::drive_chip_pin(context, port, bit, drive)) {
        case cldb::pin_drive_outcome::driven:
            break;
        case cldb::pin_drive_outcome::no_such_port:
            result.report(result_status::refused, "the chip has no port " + std::to_string(port));
            break;
        case cldb::pin_drive_outcome::no_simulated_chip:
            result.report(result_status::refused, "the board has no simulated chip");
            break;
        case cldb::pin_drive_outcome::no_reply:
            result.report(result_status::no_reply, "no complete reply from the board");
            break;
        }
    });
}

} // namespace ops

board_mode mode_of(const command_result& result) {
    // Values {1} give monitor; an empty list, or a last value of 0, gives firmware.
    return !result.values.empty() && result.values.back() != 0 ? board_mode::monitor : board_mode::firmware;
}

} // namespace q8core
