// The numbers the engine, the link and the window share about the board and the connection: status word
// bits, stop reasons, the link's failure bit, notification codes, port states and connection phases.
// The numbers that travel on the line have their one name in wire/; here they keep the engine's names.
#pragma once

#include "wire/modem.h"
#include "wire/status.h"

#include <cstdint>

namespace cldb {

// The board status word ("status" reply).
namespace board_status_bit = wire::status_bit;

// The low byte of the status word: why the target last stopped.
enum stop_reason : std::uint8_t {
    stop_none = wire::stop::none,
    stop_breakpoint = wire::stop::breakpoint,
    stop_halt = wire::stop::halt,
    stop_undefined_opcode = wire::stop::undefined_opcode,
    stop_by_host = wire::stop::by_host,
};

// Set in the link status when the last read did not bring a whole reply frame.
inline constexpr std::uint32_t link_failure_bit = 0x80000000u;

// Modem status bits as a port reports them.
enum modem_bit : int {
    modem_cts = wire::modem_cts,
    modem_dsr = wire::modem_dsr,
    modem_ring = wire::modem_ring,
    modem_carrier_detect = wire::modem_carrier_detect,
};

// Codes carried by the engine notification.
enum notification_code : int {
    notify_program = 0,
    notify_breakpoints = 1,
    notify_data = 2,
    notify_fifo = 3,
    notify_io = 4,
    notify_registers = 5,
    notify_iomask = 11,
    notify_engine_state = 14,
    notify_board_headers = 15,
    notify_symbols = 16,        // the record's symbol table was replaced
    notify_call_stack = 17,     // the record's call stack was read again
    notify_counters = 18,       // the step and cycle counters changed
    notify_flash_progress = 19, // a flash write wrote a page, or read the module table
    notify_traps = 20,          // the user's breakpoints (lines, conditions, hit counts) changed
    notify_none = -1,
};

// The shared record's port state word.
enum port_state_value : std::int32_t {
    port_serial_failure = 0x8000,
    port_other_failure = 0x8100,
    port_open = 0x8300,
    port_opening = 0x8400,
    port_closed = -1,
};

// The shared record's connection phase word: the window's connection sequence and the board reset.
enum connect_phase_value : std::int32_t {
    phase_opening_port = 1,
    phase_status_and_version = 2,
    phase_reading_data = 3,
    phase_connected = 4,
    phase_resetting_board = 5,
    phase_cannot_connect = 6,
    phase_reset_failed = 0x8200,
    phase_waiting_for_board = 0x8500,
    phase_board_ready = 0x8700,
};

// Values of the engine's thread state and of the record's engine state word.
enum engine_state_value : std::int32_t {
    engine_constructed = 3,
    engine_ready = 4,
    engine_running_command = 5,
    engine_destroyed = 6,
    engine_starting = 7,
};

} // namespace cldb
