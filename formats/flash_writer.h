// Programming a module into the board's flash through the monitor: an address range page by page,
// the check of the programmed range by the board's CRC, and the module's row of the table.
#pragma once

#include "formats/flash_module.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace cldb {

class engine_clock;
class serialbuf;

// Where the programming progress goes: the byte runs from `low` to `high` over the range's pages.
struct flash_progress {
    std::atomic<std::uint8_t>* byte = nullptr;
    int low = 0;
    int high = 100;
    // Called after each page with the pages of this range written so far and its page count (and once
    // with 0 before the first); returning false stops the write before the next page (a cancel).
    std::function<bool(std::uint32_t written, std::uint32_t pages)> page_written;
};

// The number of 256-byte pages that program_range writes for flash [start, end).
std::uint32_t page_count(std::uint32_t start, std::uint32_t end);

// Programs flash [start, end) in 256-byte pages with the module's bytes at flash address - offset
// (0xFF where the module holds none). The parts of a partly covered page outside the range keep their
// flash content (0xFF when the page cannot be read back). Stops at the first page the board does not
// accept or stays busy after, or before the next page when progress.page_written says stop ("cancelled
// ..."); returns what failed, or an empty string.
std::string program_range(serialbuf& link, engine_clock& clock, const FlashModule& module,
                          std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                          flash_progress progress = {});

// The module CRC of the module's bytes for flash [start, end), read in blocks of 256 bytes.
std::uint32_t module_range_crc(const FlashModule& module, std::uint32_t start, std::uint32_t end,
                               std::uint32_t offset);

// Asks the board for the CRC of flash [start, end) and compares it with `expected`; returns what
// failed, or an empty string.
std::string verify_range(serialbuf& link, std::uint32_t start, std::uint32_t end, std::uint32_t expected);

// What a module's row of the table says about it.
struct table_row_update {
    std::size_t index = 0;
    std::uint16_t module_id = 0;
    std::uint32_t entry_address = 0;
};

// Reads the table, rewrites row `update.index` for the module programmed at flash [start, end) (its
// id, range, entry address, versions and CRC), renews the table CRC in row 0 and writes the table
// back. Refuses, writing nothing, when the table cannot be read or has no such row (row 0 is the
// table itself and is never given to a module). Returns what failed, or an empty string.
std::string update_table_entry(serialbuf& link, engine_clock& clock, const FlashModule& module,
                               std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                               const table_row_update& update);

} // namespace cldb
