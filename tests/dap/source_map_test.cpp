// Source lines against the line table: a breakpoint's line moves to the next line with code, files are
// found by absolute path (INCLUDE'd ones too) or by name, and addresses give their file and line.
#include "dap/source_map.h"

#include <gtest/gtest.h>

namespace q8dap {
namespace {

source_map sample() {
    auto table = std::make_shared<cldb::symbol_table>();
    table->add(cldb::line_range{0x00, 0x01, "prog.asm", 14});
    table->add(cldb::line_range{0x02, 0x02, "prog.asm", 15});
    table->add(cldb::line_range{0x03, 0x04, "prog.asm", 20});
    table->add(cldb::line_range{0x10, 0x10, "lib/util.inc", 5});
    // A macro's body line, once per expansion.
    table->add(cldb::line_range{0x20, 0x21, "prog.asm", 30});
    table->add(cldb::line_range{0x08, 0x09, "prog.asm", 30});
    return source_map(table, {"/work/project"});
}

TEST(DapSourceMap, BreakpointLinesMoveToTheNextLineWithCode) {
    const source_map map = sample();
    struct row {
        const char* path;
        int line;
        int landed; // 0: none
        std::vector<std::uint32_t> addresses;
    };
    const row rows[] = {
        {"/work/project/prog.asm", 14, 14, {0x00}}, {"/work/project/prog.asm", 1, 14, {0x00}},
        {"/work/project/prog.asm", 16, 20, {0x03}}, {"/work/project/prog.asm", 30, 30, {0x08, 0x20}},
        {"/work/project/prog.asm", 31, 0, {}},      {"/work/project/lib/util.inc", 2, 5, {0x10}},
        {"/elsewhere/util.inc", 5, 5, {0x10}}, // by the file's name when no path matches
        {"/work/project/other.asm", 14, 0, {}},
    };
    for (const row& each : rows) {
        std::optional<resolved_line> landed = map.resolve(each.path, each.line);
        if (each.landed == 0) {
            EXPECT_FALSE(landed) << each.path << ":" << each.line;
            continue;
        }
        ASSERT_TRUE(landed) << each.path << ":" << each.line;
        EXPECT_EQ(landed->line, each.landed) << each.path << ":" << each.line;
        EXPECT_EQ(landed->addresses, each.addresses) << each.path << ":" << each.line;
    }
}

TEST(DapSourceMap, AddressesGiveAbsolutePathsAndLines) {
    const source_map map = sample();
    std::optional<source_position> where = map.position_of(0x04);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->path, "/work/project/prog.asm");
    EXPECT_EQ(where->name, "prog.asm");
    EXPECT_EQ(where->line, 20);
    where = map.position_of(0x10);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->path, "/work/project/lib/util.inc");
    EXPECT_FALSE(map.position_of(0x05));
    EXPECT_TRUE(map.knows("/work/project/lib/util.inc"));
    EXPECT_FALSE(map.knows("/work/project/other.asm"));
}

} // namespace
} // namespace q8dap
