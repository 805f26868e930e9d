// Memory areas: named windows onto the memory image, each with the letter that names it on the wire.
// The engine context builds the table over its shared record and then only reads it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace cldb {

struct target_memory_database;

class a_mem_type {
public:
    a_mem_type(std::string name, char area_code, std::uint8_t* local_buffer, std::uint32_t size,
               std::int32_t notification_code);
    virtual ~a_mem_type() = default;

    std::string name;
    char area_code;
    // First byte of the area in the image, or null for a board memory without a local copy.
    std::uint8_t* local_buffer;
    std::uint32_t size;
    // Posted with the engine notification after the area was read; -1 when no view shows it.
    std::int32_t notification_code;
};

// Where an area lies in the image: offset and size (0 and 0 for areas without a local copy).
struct area_layout {
    const char* name;
    char area_code;
    std::int64_t offset; // -1 without a local copy
    std::uint32_t size;
    std::int32_t notification_code;
};

// The ten areas in the order they are created.
const area_layout* area_layouts(std::size_t& count);

// The area table, ordered by name.
using area_table = std::map<std::string, std::unique_ptr<a_mem_type>>;

// The ten areas over the record's image.
area_table make_area_table(target_memory_database& record);
// The area of exactly that name, or null.
a_mem_type* find_area(const area_table& areas, const std::string& name);

} // namespace cldb
