// The memory references the adapter hands out ("ram:0x10", "io:0x1f", "program:0x0014") and the views a
// client has open on them, so a write is told to every view that shows the written bytes.
#pragma once

#include "engine/symbol_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace q8dap {

// A place in one of the target's memories: the engine's area name ("data", "io", "program"), the
// area's size and an address in it.
struct memory_reference {
    std::string area;
    std::uint32_t size = 0;
    std::int64_t address = 0;
};

// "ram", "ram:0x10", "io:0x1f", "program:0x0014", or a bare address or label (program memory).
std::optional<memory_reference> parse_memory_reference(const std::string& text,
                                                       const cldb::symbol_table& symbols);
// The reference the adapter hands out for an address of an area: "ram:0x10", "io:0x1f", "program:0x0014".
std::string memory_reference_text(const std::string& area, std::uint32_t address);

// One "memory" event: bytes [offset, offset + count) relative to the reference changed.
struct memory_change {
    std::string reference;
    std::int64_t offset = 0;
    std::int64_t count = 0;
};

class memory_views {
public:
    // The most references remembered; the oldest is forgotten first.
    static constexpr std::size_t max_views = 32;

    // The client read through this reference (a memory view shows it).
    void seen(const std::string& text, const memory_reference& reference);
    // Bytes [first, first + count) of an area changed: one change per view of that area with the offset
    // relative to the view's reference, and one for the area itself ("ram" from 0).
    std::vector<memory_change> changed(const std::string& area, std::int64_t first, std::int64_t count) const;
    // Anything may have changed (a console command wrote what it wrote): every view and area as a whole.
    std::vector<memory_change> everything() const;

private:
    struct view {
        std::string text;
        memory_reference reference;
    };
    std::vector<view> views_; // oldest first
};

} // namespace q8dap
