/*
 * Decides whether an S-record module loaded for the whole flash is a complete platform image.
 * check_platform_image tests, in this order: that the module is valid, that it starts at 0 and
 * reaches the Module Control Table, that it ends within platform_end, that row 0 gives at least
 * two rows, that the table CRC matches row 0, and each non-empty row's range and CRC. It also
 * needs rows for both boot code and firmware. A failure returns problem text, mostly built by
 * describe from the file's S0 header and address range. A success lists the modules, which
 * overwritten_text joins.
 */
#include "formats/platform_image.h"

#include "formats/flash_mct.h"
#include "formats/module_crc.h"

#include <array>
#include <cstdio>

namespace cldb {

namespace {

// The whole flash a platform image may cover; the rest holds the monitor's own data.
constexpr std::uint32_t platform_end = 0x3FD00;
constexpr std::uint16_t boot_id = 0x5F3B;
constexpr std::uint16_t firmware_id = 0x5F3D;

// Uppercase hex with no padding; platform_end - 1 prints as 0x3FCFF.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Two hex digits for each number: 2 and 5 give "02.05".
std::string version_text(std::uint8_t major, std::uint8_t minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X.%02X", major, minor);
    return text;
}

// CRCs the inclusive range in blocks of up to 256 bytes, carrying the CRC from block to block; the
// 64-bit address cannot wrap at an end of 0xFFFFFFFF. For example, 0x4200 to 0x667F is 0x2480
// bytes: 36 full blocks, then one of 0x80.
std::uint32_t range_crc(const SRecModule& module, std::uint32_t start, std::uint32_t end_inclusive) {
    std::array<std::uint8_t, 256> block{};
    std::uint32_t crc = 0;
    for (std::uint64_t address = start; address <= end_inclusive;) {
        const auto count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(block.size(), std::uint64_t{end_inclusive} + 1 - address));
        module.read(static_cast<std::uint32_t>(address), count, block.data());
        crc = module_crc(block.data(), count, crc);
        address += count;
    }
    return crc;
}

// What the file is when it is not a platform image: its S0 name and version, and the range it covers.
std::string describe(const SRecModule& module, const std::string& missing) {
    // The S0 NAME is lowercased for ASCII letters only; without a NAME, a module starting at
    // 0x4200 is called a firmware module.
    std::string what = "a module";
    auto name = module.header_items().find("NAME");
    if (name != module.header_items().end() && !name->second.empty()) {
        std::string lower;
        for (char c : name->second) {
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        what = "a " + lower + " module";
    } else if (module.start_address() == 0x4200) {
        what = "a firmware module";
    }
    if (module.header_items().count("VER") != 0) {
        what += " " + version_text(module.major_version(), module.minor_version());
    }
    // end_address is one past the last byte, so the range is printed up to end - 1; an end that is
    // not past the start means no data.
    if (module.end_address() > module.start_address()) {
        what += " holding flash " + hex(module.start_address()) + " to " + hex(module.end_address() - 1) +
                " only";
    } else {
        what += " holding no data";
    }
    return "is " + what + ", not a complete platform image (" + missing +
           "); writing it to the whole flash would erase the Module Control Table";
}

} // namespace

// Ids not in the list print as four uppercase hex digits: 0x1234 gives "module 1234h".
std::string module_name_of_id(std::uint16_t id) {
    switch (id) {
    case boot_id:
        return "boot code";
    case firmware_id:
        return "firmware";
    case 0x5F6B:
        return "Q8 code";
    case 0x5F6C:
        return "netlist MICRO";
    case 0x5F6D:
        return "netlist NANO";
    case 0x5F6A:
        return "netlist FPGA";
    default: {
        char text[24];
        std::snprintf(text, sizeof text, "module %04Xh", id);
        return text;
    }
    }
}

platform_check check_platform_image(const SRecModule& module) {
    platform_check check;
    if (!module.is_valid()) {
        check.problem = "is not a valid S-record file: " + module.error();
        return check;
    }
    // Row 0 must lie in the data, so the module starts at 0 and its exclusive end lies beyond
    // table_address.
    if (module.start_address() != 0 || module.end_address() <= FlashMCT::table_address) {
        check.problem = describe(module, "it does not start with the boot code at 0x0 and reach the table "
                                         "at 0x4000");
        return check;
    }
    // Because the end is exclusive, an image may end exactly at platform_end: an end of 0x3FD00
    // passes and 0x3FD01 fails.
    if (module.end_address() > platform_end) {
        check.problem = "reaches " + hex(module.end_address() - 1) +
                        ", beyond the flash a platform image may "
                        "cover (to " +
                        hex(platform_end - 1) + ")";
        return check;
    }
    std::array<std::uint8_t, FlashMCTEntry::size> row{};
    module.read(FlashMCT::table_address, row.size(), row.data());
    const FlashMCTEntry row0 = FlashMCTEntry::from_bytes(row.data());
    // The count includes row 0, so fewer than 2 leaves no module row.
    const std::size_t count = FlashMCT::entry_count(row0);
    if (count < 2) {
        check.problem = describe(module, "no Module Control Table at 0x4000");
        return check;
    }
    std::vector<FlashMCTEntry> rows{row0};
    for (std::size_t index = 1; index < count; ++index) {
        // Row i lies at table_address + i * FlashMCTEntry::size.
        module.read(static_cast<std::uint32_t>(FlashMCT::table_address + index * FlashMCTEntry::size),
                    row.size(), row.data());
        rows.push_back(FlashMCTEntry::from_bytes(row.data()));
    }
    FlashMCT table(rows);
    // The table's own CRC is checked against row 0 before any module row is used.
    if (table.table_crc() != row0.crc_rtm) {
        check.problem = describe(module, "its Module Control Table at 0x4000 fails its CRC");
        return check;
    }
    bool has_boot = false;
    bool has_firmware = false;
    for (std::size_t index = 1; index < count; ++index) {
        const FlashMCTEntry& entry = rows[index];
        // Rows with id 0 are neither checked nor listed.
        if (entry.module_id == 0) {
            continue;
        }
        const std::string name = module_name_of_id(entry.module_id);
        // Row ranges are inclusive and must lie below platform_end; an end before the start is
        // rejected too.
        if (entry.end < entry.start || entry.end >= platform_end) {
            // The list is cleared on each failure, so only a complete check carries modules.
            check.modules.clear();
            check.problem = describe(module, "table row " + std::to_string(index) + " (" + name +
                                                 ") names a range outside the flash");
            return check;
        }
        if (range_crc(module, entry.start, entry.end) != entry.crc_rtm) {
            check.modules.clear();
            check.problem = "has a Module Control Table, but its " + name + " (" + hex(entry.start) + " to " +
                            hex(entry.end) +
                            ") does not match the CRC its table row gives; not a complete "
                            "platform image";
            return check;
        }
        has_boot = has_boot || entry.module_id == boot_id;
        has_firmware = has_firmware || entry.module_id == firmware_id;
        check.modules.push_back(
            {entry.module_id, name, entry.major_rev, entry.minor_rev, entry.start, entry.end});
    }
    // When both are missing, the message names the boot code.
    if (!has_boot || !has_firmware) {
        check.modules.clear();
        check.problem =
            describe(module, std::string("its table lists no ") + (has_boot ? "firmware" : "boot code"));
        return check;
    }
    check.complete = true;
    return check;
}

// Lists only the table and then each module's name, in table order.
std::string overwritten_text(const platform_check& check) {
    std::string text = "the Module Control Table";
    for (const platform_module& module : check.modules) {
        text += ", " + module.name;
    }
    return text;
}

} // namespace cldb
