// What reading and writing the target's memory and registers needs: the refreshes, the write-backs,
// a register write and a memory edit. The emulator model implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbrel {

class emulator_memory;

class memory_access {
public:
    virtual ~memory_access() = default;

    // Refresh and Refresh All: the user asks for the areas whatever the windows show.
    virtual void refresh() = 0;
    virtual void refresh_all() = 0;
    virtual void apply() = 0;
    virtual void apply_all() = 0;
    virtual void set_register(const std::string& name, std::uint32_t value) = 0;
    // Stores `value` most significant byte first at index .. index + width - 1 as one write request.
    virtual void write_memory(emulator_memory& area, std::size_t index, std::uint32_t value, int width) = 0;
};

} // namespace nimbrel
