// Memory references as the adapter hands them out and reads them back, and the "memory" events a write
// turns into: one for the area and one for each view the client reads through, offsets relative to it.
#include "dap/memory_views.h"

#include <gtest/gtest.h>

namespace q8dap {
namespace {

// "count" is a data symbol at 0x05 and "loop" is a code symbol at 0x0C, so "ram:count" gives data
// 5 and "loop+2" gives program 0x0C + 2 = 0x0E.
TEST(DapMemoryViews, ReferencesNameAnAreaAndAnAddress) {
    cldb::symbol_table symbols;
    symbols.add(cldb::symbol{"count", 0x05, cldb::symbol_kind::data});
    symbols.add(cldb::symbol{"loop", 0x0C, cldb::symbol_kind::code});
    struct row {
        const char* text;
        const char* area; // null: not a reference
        std::int64_t address;
    };
    // A bare number or symbol goes to the program area. An empty address after the colon, or an
    // unknown symbol with or without an area, gives no reference.
    const row rows[] = {
        {"ram", "data", 0},
        {"ram:0x10", "data", 0x10},
        {"ram:count", "data", 5},
        {"io", "io", 0},
        {"io:0x1f", "io", 0x1F},
        {"program", "program", 0},
        {"program:0x0014", "program", 0x14},
        {"0x0014", "program", 0x14},
        {"loop+2", "program", 0x0E},
        {"ram:", nullptr, 0},
        {"io:nowhere", nullptr, 0},
        {"nowhere", nullptr, 0},
    };
    for (const row& each : rows) {
        std::optional<memory_reference> reference = parse_memory_reference(each.text, symbols);
        if (each.area == nullptr) {
            EXPECT_FALSE(reference) << each.text;
            continue;
        }
        ASSERT_TRUE(reference) << each.text;
        EXPECT_EQ(reference->area, each.area) << each.text;
        EXPECT_EQ(reference->address, each.address) << each.text;
        // Each reference carries the size of its whole area: 0x4000 bytes for program, and 0x100
        // bytes for data and for io.
        EXPECT_EQ(reference->size, std::string(each.area) == "program" ? 0x4000u : 0x100u) << each.text;
    }
    // The text form uses the area's own prefix, "ram" for data, and upper-case hex digits: two of
    // them for ram and io, four for program.
    EXPECT_EQ(memory_reference_text("data", 0x10), "ram:0x10");
    EXPECT_EQ(memory_reference_text("io", 0xFF), "io:0xFF");
    EXPECT_EQ(memory_reference_text("program", 0x14), "program:0x0014");
    // What the adapter hands out reads back as the same place.
    EXPECT_EQ(parse_memory_reference(memory_reference_text("io", 0x31), symbols)->address, 0x31);
}

TEST(DapMemoryViews, AWriteIsToldToTheAreaAndToEveryViewOfIt) {
    cldb::symbol_table symbols;
    memory_views views;
    // Each call records the text as a view the client reads through, along with the place it
    // parses to.
    auto see = [&](const char* text) { views.seen(text, *parse_memory_reference(text, symbols)); };
    see("ram:0x10");
    see("io:0x00");
    see("ram:0x20");
    see("ram:0x10"); // seen again: still one view
    auto texts = [](const std::vector<memory_change>& changes) {
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> result;
        for (const memory_change& each : changes) {
            result.emplace_back(each.reference, each.offset, each.count);
        }
        return result;
    };
    using changes = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;
    // A 3-byte write at data 0x12 reaches the area at its absolute offset 0x12. It reaches view
    // ram:0x20 at 0x12 - 0x20 = -0x0E, and view ram:0x10 at 2. Views come newest first by their
    // first sighting, so seeing ram:0x10 again did not move it ahead. The io view is not told.
    EXPECT_EQ(texts(views.changed("data", 0x12, 3)),
              (changes{{"ram", 0x12, 3}, {"ram:0x20", -0x0E, 3}, {"ram:0x10", 2, 3}}));
    // The only io view begins at 0x00, so its offset equals the absolute address 0xFF.
    EXPECT_EQ(texts(views.changed("io", 0xFF, 1)), (changes{{"io", 0xFF, 1}, {"io:0x00", 0xFF, 1}}));
    // With no program view seen yet, only the area itself is told.
    EXPECT_EQ(texts(views.changed("program", 0, 2)), (changes{{"program", 0, 2}}));
    // Each area is reported as wholly changed at its full size. Each view gets the negative of its
    // own base as offset, so the range covers the area from its first byte.
    EXPECT_EQ(texts(views.everything()), (changes{{"ram", 0, 0x100},
                                                  {"ram:0x20", -0x20, 0x100},
                                                  {"ram:0x10", -0x10, 0x100},
                                                  {"io", 0, 0x100},
                                                  {"io:0x00", 0, 0x100},
                                                  {"program", 0, 0x4000}}));
    // Only the latest views are kept.
    for (unsigned index = 0; index < memory_views::max_views + 5; ++index) {
        // Seeing max_views + 5 program views crowds out every earlier view. Afterwards a data
        // write reaches only the area, and a program write reaches the area plus exactly max_views
        // views.
        see(memory_reference_text("program", index).c_str());
    }
    EXPECT_EQ(texts(views.changed("data", 0, 1)), (changes{{"ram", 0, 1}}));
    EXPECT_EQ(views.changed("program", 0, 1).size(), 1 + memory_views::max_views);
}

} // namespace
} // namespace q8dap
