// The typed operations of the debugger core: each is one engine request (the command's word list, what
// the engine thread takes from the record into the result afterwards) with a typed result.
#pragma once

#include "engine/cldbmain.h"
#include "engine/command_result.h"
#include "engine/requests.h"
#include "engine/trap_book.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q8core {

using cldb::command_result;
using cldb::result_status;
using operation = cldb::engine_request;

// The registers in the order a registers() result holds them in `values`.
enum register_index : std::size_t {
    reg_a,
    reg_b,
    reg_x,
    reg_dsp,
    reg_psp,
    reg_pc,
    reg_status,
    register_count
};

// Whether the board was in its firmware or its flash monitor when an operation last read its status.
enum class board_mode { firmware, monitor };

// One byte of a scattered write: where and what.
struct byte_at {
    std::uint32_t index;
    std::uint8_t value;
};

namespace ops {

// Any command as the console language gives it (a typed console line, the adapter's REPL).
operation words(cldb::word_list words);

// --- Connection (the connection sequence uses these; front ends call debugger_session::connect).
operation connect(std::string_view port, std::string_view baud);
operation disconnect();

// --- Running. Each result carries the board status word after it (stop reason and running bit).
operation run();
operation stop();
operation status();
operation step_into();
operation step_over();
operation step_out();
operation run_to(std::uint32_t address);

// --- Registers: values in register_index order.
operation registers();
operation write_register(std::string_view name, std::uint16_t value);

// --- Memory by area name ("data", "program", ...): a read's bytes are in `bytes`; a write of several
// bytes is one request, and the engine stores them in the record only once the board took them.
operation read_memory(std::string_view area, std::uint32_t first, std::uint32_t count);
operation write_memory(std::string_view area, std::uint32_t first, std::vector<std::uint8_t> bytes);
// Bytes at scattered places (an edit of a wide value, its bytes in the order they go to the board), one
// request: each byte one "memory write" in the given order, up to the first the board does not take.
operation write_memory_bytes(std::string_view area, std::vector<byte_at> bytes);

// --- Breakpoints and the call stack.
operation set_breakpoint(std::uint32_t address);
operation clear_breakpoint(std::uint32_t address);
operation call_stack();
// Replaces the breakpoints a front end owns (its tag, e.g. one per source file) with `wanted`, resolved
// against the program's symbols, and moves the board's breakpoint bytes to match when a board is
// connected. The result's values are the new breakpoints' ids in the order given.
operation replace_traps(std::string owner, std::vector<cldb::trap> wanted);

// --- Download and board identity: identity()'s message is the board's version text, its values hold
// 1 when the board answered as its flash monitor (board_mode::monitor).
operation download(std::string_view file);
operation identity();

// --- Flash and firmware; a write's progress is the record's flash_pages_done / flash_pages_total.
operation flash_status();
operation flash_enable();
operation flash_table();
operation flash_write(cldb::requests::flash_kind kind, std::string_view file);

// --- The simulated board's chip. chip_state()'s bytes are the snapshot (q8isa::decode_chip_snapshot);
// a board without a simulated chip refuses. drive_pin() drives a pin low (0), high (1) or releases it (2)
// as the console's `xpin` does.
operation chip_state();
operation drive_pin(std::uint8_t port, std::uint8_t bit, std::uint8_t drive);

} // namespace ops

// The mode an identity() or status() result says the board was in.
board_mode mode_of(const command_result& result);

} // namespace q8core
