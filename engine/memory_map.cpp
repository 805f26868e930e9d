#include "engine/memory_map.h"

#include <cstdio>

namespace cldb {

target_memory_database::target_memory_database() : board_status_word(&board_status) {
    // Until the first "version" the record shows that nothing was read.
    board_configuration.version().reply_buffer()[0] = 0xFF;
    board_configuration.version().reply_buffer()[1] = 0x00;
}

void target_memory_database::decode_registers() {
    registers.status = raw_registers[0];
    registers.a = raw_registers[1];
    registers.b = raw_registers[2];
    registers.x = raw_registers[3];
    registers.dsp = raw_registers[4];
    registers.pc = static_cast<std::uint16_t>(raw_registers[6] * 256 + raw_registers[5]);
    registers.psp = raw_registers[7];
}

memory_map::memory_map(std::string name) : name_(std::move(name)) {
    mapped = 1;
    std::printf("mapped %s\n", name_.c_str());
    std::fflush(stdout);
}

memory_map::~memory_map() = default;

void memory_map::publish() {
    std::lock_guard lock(published_mutex_);
    published_image_ = image;
    published_registers_ = registers;
}

std::uint8_t memory_map::published_byte(std::size_t position) const {
    std::lock_guard lock(published_mutex_);
    return published_image_.at(position);
}

target_memory_database::decoded_registers memory_map::published_registers() const {
    std::lock_guard lock(published_mutex_);
    return published_registers_;
}

} // namespace cldb
