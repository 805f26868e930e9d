/*
 * Translates between the text references handed to clients and places in the target's three
 * memories, and works out which memory events a write calls for. parse_memory_reference and
 * memory_reference_text both go through the one areas table. memory_views keeps the references the
 * client read through, most recent last, so changed can report a write once for the whole area and
 * once per remembered view.
 */
#include "dap/memory_views.h"

#include <algorithm>
#include <cstdio>

namespace q8dap {

namespace {

struct area_name {
    const char* prefix; // as references write it
    const char* area;   // the engine's name
    std::uint32_t size;
};

// Data RAM, the IO registers and program memory, as the board has them.
constexpr area_name areas[] = {
    {"ram", "data", 0x100},
    {"io", "io", 0x100},
    {"program", "program", 0x4000},
};

} // namespace

std::optional<memory_reference> parse_memory_reference(const std::string& text,
                                                       const cldb::symbol_table& symbols) {
    // Without a known prefix, the whole text is looked up with symbols.address_of in program
    // memory. So an empty text gives program memory at 0, "ramp" is looked up whole, and "ram:"
    // alone is refused below.
    memory_reference reference{"program", 0x4000, 0};
    std::string rest = text;
    for (const area_name& each : areas) {
        const std::string prefix = each.prefix;
        if (text == prefix || text.starts_with(prefix + ":")) {
            reference = {each.area, each.size, 0};
            rest = text == prefix ? "" : text.substr(prefix.size() + 1);
            if (rest.empty() && text != prefix) {
                return std::nullopt;
            }
            break;
        }
    }
    if (!rest.empty()) {
        std::optional<std::uint32_t> address = symbols.address_of(rest);
        if (!address) {
            return std::nullopt;
        }
        reference.address = *address;
    }
    return reference;
}

std::string memory_reference_text(const std::string& area, std::uint32_t address) {
    for (const area_name& each : areas) {
        if (area == each.area) {
            char text[32];
            // Program memory gets four hex digits and the other areas two: ("program", 0x14) gives
            // "program:0x0014" and ("data", 0x10) gives "ram:0x10". An unknown area comes back as
            // its own name.
            std::snprintf(text, sizeof text, each.size > 0x100 ? "%s:0x%04X" : "%s:0x%02X", each.prefix,
                          address);
            return text;
        }
    }
    return area;
}

void memory_views::seen(const std::string& text, const memory_reference& reference) {
    auto known =
        std::find_if(views_.begin(), views_.end(), [&](const view& each) { return each.text == text; });
    // A reference seen again moves to the end, so the one dropped when 32 are held is the least
    // recently read.
    if (known != views_.end()) {
        views_.erase(known);
    } else if (views_.size() == max_views) {
        views_.erase(views_.begin());
    }
    views_.push_back({text, reference});
}

std::vector<memory_change> memory_views::changed(const std::string& area, std::int64_t first,
                                                 std::int64_t count) const {
    std::vector<memory_change> changes;
    for (const area_name& each : areas) {
        if (area == each.area) {
            changes.push_back({each.prefix, first, count});
        }
    }
    for (const view& each : views_) {
        // The view whose text is the bare prefix is skipped, since the area-wide change covers it.
        // Example: 4 bytes written at data 0x20 give "ram" offset 0x20 and, for a view "ram:0x30",
        // offset -0x10 with count 4; offsets are not clipped.
        if (each.reference.area == area && each.text != (changes.empty() ? "" : changes.front().reference)) {
            changes.push_back({each.text, first - each.reference.address, count});
        }
    }
    return changes;
}

std::vector<memory_change> memory_views::everything() const {
    std::vector<memory_change> changes;
    for (const area_name& each : areas) {
        for (const memory_change& change : this->changed(each.area, 0, each.size)) {
            changes.push_back(change);
        }
    }
    return changes;
}

} // namespace q8dap
