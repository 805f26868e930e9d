// The area table over the memory image and the shared record's initial values.
#include "engine/memory_areas.h"
#include "engine/memory_map.h"

#include <gtest/gtest.h>

using namespace cldb;

// The rows follow the table's own iteration order, which here is by name, since the loop walks
// table.begin() in step with them; an offset of -1 marks an area with no buffer in the image.
TEST(MemoryAreas, TableMatchesTheImageLayout) {
    auto record = std::make_unique<memory_map>("AREAS");
    const area_table table = make_area_table(*record);
    struct row {
        const char* name;
        char code;
        std::int64_t offset;
        std::uint32_t size;
        std::int32_t notification;
    };
    const row rows[] = {
        {"breakpoint", 'B', 0x8900, 0x8000, 1},
        {"data", 'C', 0x8000, 0x100, 2},
        {"fifo", 'D', 0x8100, 0x800, 3},
        {"io", 'G', 0x10900, 0x100, 4},
        {"iomask", 'J', 0x10A00, 0x100, 11},
        {"m68k", 'H', -1, 0, -1},
        {"micro", 'F', -1, 0, -1},
        {"nano", 'E', -1, 0, -1},
        {"program", 'A', 0x0000, 0x8000, 0},
        {"programmer", 'I', 0x10B00, 0x8000, -1},
    };
    ASSERT_EQ(table.size(), std::size(rows));
    auto entry = table.begin();
    for (const row& expected : rows) {
        const a_mem_type& area = *entry->second;
        EXPECT_EQ(area.name, expected.name);
        EXPECT_EQ(area.area_code, expected.code) << expected.name;
        EXPECT_EQ(area.size, expected.size) << expected.name;
        EXPECT_EQ(area.notification_code, expected.notification) << expected.name;
        if (expected.offset < 0) {
            EXPECT_EQ(area.local_buffer, nullptr) << expected.name;
        } else {
            EXPECT_EQ(area.local_buffer - record->image.data(), expected.offset) << expected.name;
        }
        ++entry;
    }
    // The programmer area ends exactly at the end of the image.
    const a_mem_type& programmer = *find_area(table, "programmer");
    // The programmer area starts at 0x10B00 and spans 0x8000, so the image holds 0x18B00 bytes.
    EXPECT_EQ(programmer.local_buffer + programmer.size, record->image.data() + record->image.size());
    // Lookup is by exact name: a different case finds nothing.
    EXPECT_EQ(find_area(table, "Program"), nullptr);
    EXPECT_EQ(find_area(table, "program")->area_code, 'A');
}

// area_layouts fills count and returns the layout array; areas with a negative offset are left out
// of the tiling.
TEST(MemoryAreas, AreasTileTheImageWithoutOverlap) {
    std::size_t count = 0;
    const area_layout* layouts = area_layouts(count);
    std::uint32_t covered = 0;
    std::vector<std::pair<std::int64_t, std::uint32_t>> slices;
    for (std::size_t index = 0; index < count; ++index) {
        if (layouts[index].offset >= 0) {
            slices.emplace_back(layouts[index].offset, layouts[index].size);
            covered += layouts[index].size;
        }
    }
    std::sort(slices.begin(), slices.end());
    std::int64_t next = 0;
    // Sorted by offset, each slice must begin where the previous one ended, starting at zero, so
    // there is no gap or overlap; with the size sum checked below, the slices cover the whole
    // image.
    for (const auto& [offset, size] : slices) {
        EXPECT_EQ(offset, next);
        next = offset + size;
    }
    EXPECT_EQ(covered, memory_image_size);
}

TEST(MemoryAreas, SharedRecordStartsAsSpecified) {
    // The constructor prints a line naming the mapping, which is captured here to check it.
    testing::internal::CaptureStdout();
    auto record = std::make_unique<memory_map>("NIMBRELSHARED");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mapped NIMBRELSHARED\n");
    EXPECT_EQ(record->mapped, 1);
    EXPECT_EQ(record->registers.status, 0xFFFF);
    EXPECT_EQ(record->registers.pc, 0);
    EXPECT_EQ(record->board_status, 0u);
    EXPECT_EQ(record->board_status_word, &record->board_status);
    EXPECT_EQ(record->port_state, -1);
    EXPECT_EQ(record->modem_lines, 0);
    // Decoding takes a from byte 1, pc from bytes 6 and 5 as high and low (0x01 and 0xA4 give
    // 0x01A4), and psp from byte 7.
    record->raw_registers = {0x00, 0x1F, 0x00, 0x03, 0x20, 0xA4, 0x01, 0x10};
    record->decode_registers();
    EXPECT_EQ(record->registers.pc, 0x01A4);
    EXPECT_EQ(record->registers.a, 0x1F);
    EXPECT_EQ(record->registers.psp, 0x10);
}
