/*
 * Reads and writes the flash Module Control Table through flash monitor commands. read dumps row
 * 0, derives the row count from its start and end, then dumps every row into a local list that
 * replaces the table only when all rows arrived. from_bytes and to_bytes convert between a row and
 * its 24 big-endian bytes. image lays the rows out in whole pages for write, which programs one
 * 256-byte page at a time and waits after each. table_crc chains module_crc over rows 1 onward.
 */
#include "formats/flash_mct.h"

#include "formats/flash_monitor.h"
#include "formats/module_crc.h"

#include <algorithm>
#include <optional>

namespace cldb {

namespace {

// Row i is dumped from 0x4000 + 24 * i; a reply longer than 24 bytes is accepted and only its
// first 24 are used.
std::optional<FlashMCTEntry> read_row(serialbuf& link, std::size_t index) {
    FmDumpReply reply =
        FmDumpCmd(FlashMCT::table_address + static_cast<std::uint32_t>(index * FlashMCTEntry::size),
                  FlashMCTEntry::size)
            .exchange(link);
    if (!reply.valid || reply.data_length() < FlashMCTEntry::size) {
        return std::nullopt;
    }
    return FlashMCTEntry::from_bytes(reply.data.data());
}

} // namespace

FlashMCTEntry FlashMCTEntry::from_bytes(const std::uint8_t* bytes) {
    FlashMCTEntry row;
    // Byte layout: id at 0-1, revisions at 2 and 3, then five four-byte fields at 4, 8, 12, 16 and
    // 20, ending at byte 24.
    row.module_id = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    row.major_rev = bytes[2];
    row.minor_rev = bytes[3];
    row.start = read_big_endian(bytes + 4);
    row.end = read_big_endian(bytes + 8);
    row.entry = read_big_endian(bytes + 12);
    row.crc_rtm = read_big_endian(bytes + 16);
    row.extra = read_big_endian(bytes + 20);
    return row;
}

std::array<std::uint8_t, FlashMCTEntry::size> FlashMCTEntry::to_bytes() const {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(module_id >> 8),
                                    static_cast<std::uint8_t>(module_id), major_rev, minor_rev};
    for (std::uint32_t value : {start, end, entry, crc_rtm, extra}) {
        append_big_endian(bytes, value);
    }
    std::array<std::uint8_t, size> result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

std::size_t FlashMCT::entry_count(const FlashMCTEntry& row0) {
    if (row0.start != table_address || row0.end < row0.start || row0.end >= table_limit) {
        return 0;
    }
    // Example: end 0x40EF spans 0xF0 = 240 bytes, 10 rows; a remainder short of a whole row is
    // dropped.
    return (row0.end - row0.start + 1) / FlashMCTEntry::size;
}

const FlashMCTEntry& FlashMCT::entry(std::size_t index) const {
    static const FlashMCTEntry empty;
    if (entries_.empty()) {
        return empty;
    }
    return index < entries_.size() ? entries_[index] : entries_[0];
}

std::uint32_t FlashMCT::table_crc() const {
    std::uint32_t crc = 0;
    // Row 0 is left out, and the running value is fed back into each call so the rows are chained
    // in table order.
    for (std::size_t index = 1; index < entries_.size(); ++index) {
        auto bytes = entries_[index].to_bytes();
        crc = module_crc(bytes.data(), bytes.size(), crc);
    }
    return crc;
}

std::vector<std::uint8_t> FlashMCT::image() const {
    std::size_t length = entries_.size() * FlashMCTEntry::size;
    // Rounds up to a whole page: 10 rows are 240 bytes and give 256, 11 rows are 264 and give 512;
    // bytes after the last row stay 0xFF.
    length = (length + page_size - 1) / page_size * page_size;
    std::vector<std::uint8_t> bytes(length, 0xFF);
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        auto row = entries_[index].to_bytes();
        std::copy(row.begin(), row.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(index * FlashMCTEntry::size));
    }
    return bytes;
}

bool FlashMCT::read(serialbuf& link) {
    entries_.clear();
    std::optional<FlashMCTEntry> row0 = read_row(link, 0);
    if (!row0) {
        return false;
    }
    const std::size_t count = entry_count(*row0);
    if (count == 0) {
        return false;
    }
    std::vector<FlashMCTEntry> rows;
    // Row 0 is dumped again here; the first dump only sized the table.
    for (std::size_t index = 0; index < count; ++index) {
        std::optional<FlashMCTEntry> row = read_row(link, index);
        if (!row) {
            return false;
        }
        rows.push_back(*row);
    }
    entries_ = std::move(rows);
    return true;
}

bool FlashMCT::write(serialbuf& link, engine_clock& clock) const {
    std::vector<std::uint8_t> bytes = image();
    // A failure stops at that page; pages programmed before it stay in flash.
    for (std::size_t offset = 0; offset < bytes.size(); offset += page_size) {
        FmProgramCmd program(table_address + static_cast<std::uint32_t>(offset), bytes.data() + offset,
                             page_size);
        if (!program.exchange(link).valid || !wait_while_busy(link, clock)) {
            return false;
        }
    }
    return true;
}

} // namespace cldb
