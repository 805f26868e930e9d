// The shared state record: the memory image of every target area, the register shadow, the flash
// handshake bytes and the state words. The engine thread writes it; the front end reads it after the
// engine's notification. `memory_map` is the record as an observable model; its owner hands it to the engine.
#pragma once

#include "base/protocol.h"
#include "base/simple_subject.h"
#include "engine/board_configuration.h"
#include "engine/debug_state.h"
#include "wire/areas.h"
#include "wire/register_record.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace cldb {

inline constexpr std::size_t memory_image_size = wire::record_offset::end;

// Bits of a flash_rows word above the id and version.
inline constexpr std::uint64_t flash_row_read = 1ull << 32;    // the row was read
inline constexpr std::uint64_t flash_row_valid = 1ull << 33;   // the board's CRC of its range matches
inline constexpr std::uint64_t flash_row_checked = 1ull << 34; // the CRC was asked for

// Member order is the record's layout. The words the engine publishes to other threads are atomics
// (single aligned bytes and 32-bit words, read without locks).
struct target_memory_database {
    target_memory_database();

    std::uint8_t mapped = 0;
    std::array<std::uint8_t, memory_image_size> image{};
    // The register record as the board returns it: status, A, B, X, DSP, PC low, PC high, PSP.
    std::array<std::uint8_t, wire::register_record_size> raw_registers{};
    // Decoded from the raw record: status, A, B, X, DSP, PC, PSP. `pc` is the whole PC field, Z and C
    // included, as the register line prints it; board_registers() gives the address and flags apart.
    struct decoded_registers {
        std::uint16_t status = 0xFFFF;
        std::uint16_t a = 0;
        std::uint16_t b = 0;
        std::uint16_t x = 0;
        std::uint16_t dsp = 0;
        std::uint16_t pc = 0;
        std::uint16_t psp = 0;
    } registers;
    std::atomic<std::uint8_t> flash_busy{0};
    std::atomic<std::uint8_t> flash_progress{0};
    std::atomic<std::int32_t> engine_state{0};
    std::atomic<std::int32_t> connect_phase{0};
    std::atomic<std::uint32_t>* board_status_word;
    std::atomic<std::uint32_t> board_status{0};
    std::atomic<std::int32_t> port_state{-1};
    // 1 while the open line leads to the simulated board (its line says so), else 0.
    std::atomic<std::uint8_t> line_simulated{0};
    std::atomic<std::int32_t> modem_lines{0};
    // A flash write's pages: written so far and to write; the window sets flash_cancel to stop the
    // write between pages (the engine clears it when a write starts).
    std::atomic<std::uint32_t> flash_pages_done{0};
    std::atomic<std::uint32_t> flash_pages_total{0};
    std::atomic<std::uint8_t> flash_cancel{0};
    // The board's module table as the flash monitor last gave it (flash mct, flash fwrite), one word a
    // row: flash_row_* bits with the id in bits 16-31 and the version (major << 8 | minor) in bits 0-15.
    std::array<std::atomic<std::uint64_t>, 8> flash_rows{};
    // 1 while the board answers the status request as its flash monitor does (after a reset with the
    // boot button held, or an update that left it there), 0 once its firmware answers again.
    std::atomic<std::uint8_t> board_in_monitor{0};
    emulator_target_configuration board_configuration;

    // Decodes the raw register record into the seven values.
    void decode_registers();
    // The raw register record decoded: PC without the flags, Z and C apart.
    wire::register_record board_registers() const { return wire::decode_registers(raw_registers.data()); }
};

class memory_map : public cldb::simple_subject, public target_memory_database {
public:
    // Writes "mapped <name>" to standard output.
    explicit memory_map(std::string name);
    ~memory_map() override;
    memory_map(const memory_map&) = delete;
    memory_map& operator=(const memory_map&) = delete;

    const std::string& name() const { return name_; }
    // Notifies every observer with no hint.
    void update() { notify(); }

    // What threads other than the engine's read of the image and the registers: a copy the engine
    // publishes after each request, so a window reads whole values, never bytes the engine is
    // writing.
    void publish();
    std::uint8_t published_byte(std::size_t position) const;
    decoded_registers published_registers() const;
    // The board's version and module headers as of the last request.
    emulator_target_configuration published_board_configuration() const;

    // Symbols, call stack and step counters (notifications notify_symbols, notify_call_stack,
    // notify_counters).
    debug_state& debug() { return debug_; }
    const debug_state& debug() const { return debug_; }

private:
    std::string name_;
    debug_state debug_;
    mutable std::mutex published_mutex_;
    std::array<std::uint8_t, memory_image_size> published_image_{};
    decoded_registers published_registers_;
    emulator_target_configuration published_board_configuration_;
};

} // namespace cldb
