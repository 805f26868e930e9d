// The board's flash: 0x40000 bytes holding boot code, firmware, Q8 code and the three netlist parts,
// described by the Module Control Table at 0x4000. It is where the board's module headers come from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/module_crc.h"

namespace q8board {

inline constexpr std::uint32_t flash_size = 0x40000;
inline constexpr std::uint32_t module_table_address = 0x4000;
inline constexpr std::size_t module_header_size = 64;
inline constexpr std::size_t module_table_entry_size = 24;

using ModuleHeader = std::array<std::uint8_t, module_header_size>;

// One row of the Module Control Table; 24 bytes big-endian in flash.
struct ModuleTableEntry {
    std::uint16_t id = 0;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0; // inclusive
    std::uint32_t entry = 0;
    std::uint32_t crc = 0;
    std::uint32_t extra = 0;

    std::array<std::uint8_t, module_table_entry_size> to_bytes() const;
    static ModuleTableEntry from_bytes(std::span<const std::uint8_t> bytes);
    bool operator==(const ModuleTableEntry&) const = default;
};

// Where each kind of module lives in flash (range end exclusive) and its table row.
struct ModuleSlot {
    std::string_view kind;
    char header_letter; // letter of the "H" request that reports it
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t size_limit;
    std::size_t table_index;
    std::uint16_t id;
    std::uint32_t entry;
};
std::span<const ModuleSlot> module_slots();
const ModuleSlot* module_slot_for_letter(char letter);

// The CRC of the module table and of module ranges.
using wire::module_crc;

// Builds a valid 64-byte module header for a body.
ModuleHeader make_module_header(std::string_view name, std::string_view first_field,
                                std::string_view second_field, std::uint8_t major, std::uint8_t minor,
                                std::span<const std::uint8_t> body, std::string_view free_text);

// Checks a header the way the host does: printable bytes 0-62, decimal length, hexadecimal checksum,
// the 64-byte sum 0 and the magic.
bool module_header_valid(std::span<const std::uint8_t> header);
std::uint32_t module_header_body_length(std::span<const std::uint8_t> header);

// The three netlist modules (NANO, MICRO, FPGA, each header plus body) of the factory flash, back to
// back: the installation's DEFAULT chip personality, so the default chip matches this board.
std::vector<std::uint8_t> factory_netlist();

class FlashStore {
public:
    // Factory content: every module programmed and the table filled in.
    FlashStore();

    std::span<std::uint8_t> bytes() { return bytes_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    std::vector<ModuleTableEntry> module_table() const;
    void write_module_table(const std::vector<ModuleTableEntry>& entries);

    // The 64-byte header the board reports for a module letter (F, I, N, M, U); nothing when that
    // module is missing from flash. The netlist parts start with their header; the firmware and the
    // Q8 code get one made from their table row.
    std::optional<ModuleHeader> header(char letter) const;

    // Programs a personality file (three netlist modules) into the netlist slots and updates their
    // table rows. Returns an empty string on success, else what is wrong; flash is unchanged then.
    std::string install_netlist(std::span<const std::uint8_t> personality);

private:
    void program_slot(const ModuleSlot& slot, std::span<const std::uint8_t> image, std::uint8_t major,
                      std::uint8_t minor, std::vector<ModuleTableEntry>& table);

    std::vector<std::uint8_t> bytes_;
};

} // namespace q8board
