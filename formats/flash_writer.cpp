/*
 * Writes a module into flash through the monitor commands. program_range rounds the range out to
 * 256-byte pages. It fills each page from the module, reading partly covered pages back first,
 * then programs the page and waits while the board is busy, reporting progress and allowing a
 * cancel. module_range_crc computes a CRC of the module's bytes for a range, and verify_range
 * compares a value with the board's CRC of that range. update_table_entry records range, versions
 * and CRC in the table. Failures come back as text, and success as an empty string.
 */
#include "formats/flash_writer.h"

#include "formats/flash_mct.h"
#include "formats/flash_monitor.h"
#include "formats/module_crc.h"

#include <array>
#include <cstdio>

namespace cldb {

namespace {

constexpr std::uint32_t page_size = 256;

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

std::uint32_t page_count(std::uint32_t start, std::uint32_t end) {
    if (end <= start) {
        return 0;
    }
    // Range rounded out to whole pages: start 0x1F0 and end 0x310 give 0x100 to 0x400, so 3 pages;
    // the 64-bit sum keeps end + 255 from wrapping.
    const std::uint32_t first = start / page_size * page_size;
    const auto last =
        static_cast<std::uint32_t>((std::uint64_t{end} + page_size - 1) / page_size * page_size);
    return (last - first) / page_size;
}

std::string program_range(serialbuf& link, engine_clock& clock, const FlashModule& module,
                          std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                          flash_progress progress) {
    const std::uint32_t first = start / page_size * page_size;
    const std::uint32_t last =
        static_cast<std::uint32_t>((std::uint64_t{end} + page_size - 1) / page_size * page_size);
    if (progress.byte != nullptr) {
        // The byte is set to `low` even when the range turns out empty.
        progress.byte->store(static_cast<std::uint8_t>(progress.low));
    }
    if (end <= start) {
        return {};
    }
    const std::uint32_t pages = page_count(start, end);
    // The call with 0 pages written lets a cancel happen before anything is programmed.
    if (progress.page_written && !progress.page_written(0, pages)) {
        return "cancelled before flash page " + hex(first) + "; nothing of it was written";
    }
    std::array<std::uint8_t, page_size> page{};
    for (std::uint32_t address = first; address < last; address += page_size) {
        // head counts the page's bytes before start and count its bytes up to end. With start
        // 0x1F0 and end 0x310, page 0x100 gives head 0xF0 and count 0x100, and page 0x300 gives
        // head 0 and count 0x10.
        const std::uint32_t head = address < start ? start - address : 0;
        const std::uint32_t count = address + page_size > end ? end - address : page_size;
        // Refilled for every page so bytes outside the range are 0xFF when the read-back below
        // fails or returns fewer bytes.
        page.fill(0xFF);
        if (head > 0 || count < page_size) {
            // Only part of this page is the module's: keep what flash holds around it.
            FmDumpReply old_content = FmDumpCmd(address, page_size).exchange(link);
            if (old_content.valid) {
                old_content.copy(page.data(), 0, page_size);
            }
        }
        // Module bytes overwrite only [head, count) of the page, taken from module address = flash
        // address - offset.
        module.read(address + head - offset, count - head, page.data() + head);
        // The whole 256-byte page is always programmed, with any read-back bytes around the
        // module's part.
        if (!FmProgramCmd(address, page.data(), page.size()).exchange(link).valid) {
            return "the board did not accept flash page " + hex(address);
        }
        if (!wait_while_busy(link, clock)) {
            return "the board stayed busy after flash page " + hex(address);
        }
        if (progress.byte != nullptr) {
            // Progress is proportional to pages done: with low 0, high 100 and 3 pages, the first
            // page gives 100 * 256 / 768 = 33.
            const std::int64_t done =
                std::int64_t{progress.high - progress.low} * (address - first + page_size) / (last - first);
            progress.byte->store(static_cast<std::uint8_t>(progress.low + done));
        }
        const std::uint32_t written = (address - first) / page_size + 1;
        // No cancel is checked after the last page, and the final call's answer is ignored, so a
        // finished range is never reported as cancelled.
        if (written < pages && progress.page_written && !progress.page_written(written, pages)) {
            return "cancelled after flash page " + hex(address) + " (" + std::to_string(written) + " of " +
                   std::to_string(pages) + " pages written)";
        }
        if (written == pages && progress.page_written) {
            progress.page_written(written, pages);
        }
    }
    return {};
}

std::uint32_t module_range_crc(const FlashModule& module, std::uint32_t start, std::uint32_t end,
                               std::uint32_t offset) {
    std::array<std::uint8_t, page_size> block{};
    std::uint32_t crc = 0;
    // The CRC is chained from 0 over blocks of at most 256 bytes, e.g. 600 bytes are read as 256,
    // 256 and 88.
    for (std::uint32_t address = start; address < end;) {
        const std::uint32_t count = std::min(page_size, end - address);
        module.read(address - offset, count, block.data());
        crc = module_crc(block.data(), count, crc);
        address += count;
    }
    return crc;
}

std::string verify_range(serialbuf& link, std::uint32_t start, std::uint32_t end, std::uint32_t expected) {
    if (end <= start) {
        return {};
    }
    // The board's CRC command, like the table, names the last address, not one past it.
    FmCrcReply reply = FmCrcCmd(start, end - 1).exchange(link);
    if (!reply.valid) {
        return "the board did not report the CRC of flash " + hex(start) + " to " + hex(end - 1);
    }
    if (reply.crc != expected) {
        return "flash " + hex(start) + " to " + hex(end - 1) + " has CRC " + hex(reply.crc) +
               ", the module " + hex(expected);
    }
    return {};
}

std::string update_table_entry(serialbuf& link, engine_clock& clock, const FlashModule& module,
                               std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                               const table_row_update& update) {
    FlashMCT table;
    if (!table.read(link)) {
        return "the Module Control Table could not be read; it was left unchanged";
    }
    // Row 0 holds the table's own CRC, so it is refused like a row the table does not have.
    if (update.index == 0 || !table.contains(update.index)) {
        return "the Module Control Table has no entry " + std::to_string(update.index) +
               "; it was left unchanged";
    }
    FlashMCTEntry& row = table[update.index];
    row.module_id = update.module_id;
    row.start = start;
    // Stored inclusive, like the CRC command's end.
    row.end = end - 1;
    row.entry = update.entry_address;
    row.extra = 0;
    row.major_rev = module.major_version();
    row.minor_rev = module.minor_version();
    row.crc_rtm = module_range_crc(module, start, end, offset);
    // Recomputed after every field of the row is set, since the table CRC covers the changed row.
    table[0].crc_rtm = table.table_crc();
    if (!table.write(link, clock)) {
        return "writing the Module Control Table failed";
    }
    return {};
}

} // namespace cldb
