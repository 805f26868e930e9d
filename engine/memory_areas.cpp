#include "engine/memory_areas.h"

#include "engine/memory_map.h"

namespace cldb {

namespace {

constexpr area_layout layouts[] = {
    {"program", 'A', 0x0000, 0x8000, notify_program},
    {"breakpoint", 'B', 0x8900, 0x8000, notify_breakpoints},
    {"data", 'C', 0x8000, 0x100, notify_data},
    {"fifo", 'D', 0x8100, 0x800, notify_fifo},
    {"nano", 'E', -1, 0, notify_none},
    {"micro", 'F', -1, 0, notify_none},
    {"io", 'G', 0x10900, 0x100, notify_io},
    {"m68k", 'H', -1, 0, notify_none},
    {"programmer", 'I', 0x10B00, 0x8000, notify_none},
    {"iomask", 'J', 0x10A00, 0x100, notify_iomask},
};

} // namespace

a_mem_type::a_mem_type(std::string name, char area_code, std::uint8_t* local_buffer, std::uint32_t size,
                       std::int32_t notification_code)
    : name(std::move(name)), area_code(area_code), local_buffer(local_buffer), size(size),
      notification_code(notification_code) {}

const area_layout* area_layouts(std::size_t& count) {
    count = std::size(layouts);
    return layouts;
}

area_table make_area_table(target_memory_database& record) {
    area_table areas;
    for (const area_layout& layout : layouts) {
        std::uint8_t* buffer = layout.offset < 0 ? nullptr : record.image.data() + layout.offset;
        areas[layout.name] = std::make_unique<a_mem_type>(layout.name, layout.area_code, buffer, layout.size,
                                                          layout.notification_code);
    }
    return areas;
}

a_mem_type* find_area(const area_table& areas, const std::string& name) {
    auto found = areas.find(name);
    return found == areas.end() ? nullptr : found->second.get();
}

} // namespace cldb
