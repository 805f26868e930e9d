/*
 * Holds the fixed list of area layouts and turns it into a name-keyed table. Each layout's offset
 * becomes a pointer into the record's image, or null where the area has no local copy. The table
 * owns its entries, but their buffers point into the record, which must outlive the table.
 */
#include "engine/memory_areas.h"

#include "engine/memory_map.h"
#include "wire/areas.h"

namespace cldb {

namespace {

namespace area = wire::area;
namespace offset = wire::record_offset;
namespace size = wire::area_size;

// This order is the creation order area_layouts reports. nano, micro and m68k have offset -1 and
// size 0, so they get no buffer.
constexpr area_layout layouts[] = {
    {"program", area::program, offset::program, size::program, notify_program},
    {"breakpoint", area::breakpoint, offset::breakpoint, size::breakpoint, notify_breakpoints},
    {"data", area::data, offset::data, size::data, notify_data},
    {"fifo", area::fifo, offset::fifo, size::fifo, notify_fifo},
    {"nano", area::nano, -1, 0, notify_none},
    {"micro", area::micro, -1, 0, notify_none},
    {"io", area::io, offset::io, size::io, notify_io},
    {"m68k", area::m68k, -1, 0, notify_none},
    {"programmer", area::programmer, offset::programmer, size::programmer, notify_none},
    {"iomask", area::iomask, offset::iomask, size::iomask, notify_iomask},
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
        // An offset of -1 gives a null buffer; any other offset points that many bytes into the
        // image.
        std::uint8_t* buffer = layout.offset < 0 ? nullptr : record.image.data() + layout.offset;
        // A repeated name would replace the earlier entry, but the names listed are all different.
        areas[layout.name] = std::make_unique<a_mem_type>(layout.name, layout.area_code, buffer, layout.size,
                                                          layout.notification_code);
    }
    return areas;
}

a_mem_type* find_area(const area_table& areas, const std::string& name) {
    auto found = areas.find(name);
    // Exact, case-sensitive match on the key; an unknown name gives null.
    return found == areas.end() ? nullptr : found->second.get();
}

} // namespace cldb
