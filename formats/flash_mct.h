// The Module Control Table the board keeps in flash from 0x4000: one 24-byte row per module, row 0
// describing the table itself. Read and written through the flash monitor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cldb {

class engine_clock;
class serialbuf;

// One row of the table; 24 bytes big-endian on the board, in the order of the members.
struct FlashMCTEntry {
    static constexpr std::size_t size = 24;

    std::uint16_t module_id = 0;
    std::uint8_t major_rev = 0;
    std::uint8_t minor_rev = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0; // the module's last flash address (inclusive)
    std::uint32_t entry = 0;
    std::uint32_t crc_rtm = 0;
    std::uint32_t extra = 0;

    static FlashMCTEntry from_bytes(const std::uint8_t* bytes);
    std::array<std::uint8_t, size> to_bytes() const;
    bool operator==(const FlashMCTEntry&) const = default;
};

class FlashMCT {
public:
    static constexpr std::uint32_t table_address = 0x4000;
    // The table lives in the gap between the boot code and the firmware.
    static constexpr std::uint32_t table_limit = 0x4200;
    static constexpr std::size_t page_size = 256;

    FlashMCT() = default;
    explicit FlashMCT(std::vector<FlashMCTEntry> entries) : entries_(std::move(entries)) {}

    // (end - start + 1) / 24 of a table's row 0; 0 when row 0 does not describe a table that starts at
    // 0x4000 and ends inside the gap (erased flash, for instance).
    static std::size_t entry_count(const FlashMCTEntry& row0);

    std::size_t count() const { return entries_.size(); }
    // Any index outside the table gives row 0 (an empty table gives an empty row).
    const FlashMCTEntry& entry(std::size_t index) const;
    bool contains(std::size_t index) const { return index < entries_.size(); }
    FlashMCTEntry& operator[](std::size_t index) { return entries_.at(index); }
    const std::vector<FlashMCTEntry>& entries() const { return entries_; }

    // The CRC of rows 1 to n - 1 in their 24-byte form, which row 0's crc_rtm carries.
    std::uint32_t table_crc() const;
    // The rows back to back, padded with 0xFF to whole flash pages.
    std::vector<std::uint8_t> image() const;

    // Reads row 0, then every row. False (and the table left empty) when a dump is not accepted, comes
    // back short, or row 0 does not describe a table.
    bool read(serialbuf& link);
    // Programs the table image page by page from 0x4000, each page followed by the busy wait. False
    // when a page is not accepted or the board stays busy.
    bool write(serialbuf& link, engine_clock& clock) const;

private:
    std::vector<FlashMCTEntry> entries_;
};

} // namespace cldb
