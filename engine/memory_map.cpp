/*
 * Sets up the shared record and its published copy. The engine writes the image, registers and
 * board configuration in place, and publish copies all three under one lock, so other threads read
 * a consistent snapshot through the published getters.
 */
#include "engine/memory_map.h"

#include <cstdio>

namespace cldb {

// board_status_word points at this record's own board_status.
target_memory_database::target_memory_database() : board_status_word(&board_status) {
    // Until the first "version" the record shows that nothing was read.
    board_configuration.version().reply_buffer()[0] = 0xFF;
    board_configuration.version().reply_buffer()[1] = 0x00;
}

void target_memory_database::decode_registers() {
    const wire::register_record record = board_registers();
    registers.status = record.status;
    registers.a = record.a;
    registers.b = record.b;
    registers.x = record.x;
    registers.dsp = record.dsp;
    registers.pc = record.pc_field;
    registers.psp = record.psp;
}

memory_map::memory_map(std::string name) : name_(std::move(name)) {
    // Publishes the configuration at once, so readers see the unread-version marker before the
    // first publish.
    published_board_configuration_ = board_configuration;
    mapped = 1;
    std::printf("mapped %s\n", name_.c_str());
    std::fflush(stdout);
}

memory_map::~memory_map() = default;

void memory_map::publish() {
    std::lock_guard lock(published_mutex_);
    // Copies the whole image on each call, under the same lock the readers take.
    published_image_ = image;
    published_registers_ = registers;
    published_board_configuration_ = board_configuration;
}

std::uint8_t memory_map::published_byte(std::size_t position) const {
    std::lock_guard lock(published_mutex_);
    // at() throws std::out_of_range for a position at or past memory_image_size.
    return published_image_.at(position);
}

emulator_target_configuration memory_map::published_board_configuration() const {
    std::lock_guard lock(published_mutex_);
    return published_board_configuration_;
}

target_memory_database::decoded_registers memory_map::published_registers() const {
    std::lock_guard lock(published_mutex_);
    return published_registers_;
}

} // namespace cldb
