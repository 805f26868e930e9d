/*
 * Converts the three target sizes between hexadecimal text and the stored numbers.
 */
#include "config/target_configuration.h"

#include "config/target_model.h"

#include <cstdio>

namespace {

std::string size_text(int32_t number) {
    char buffer[16];
    // At least four hex digits, zero-padded: 256 gives "0x0100" and 8160 gives "0x1fe0"; a
    // negative number prints as its unsigned 32-bit value, which still fits the buffer.
    std::snprintf(buffer, sizeof buffer, "0x%04x", static_cast<unsigned>(number));
    return buffer;
}

} // namespace

void target_configuration::set_fifo_size(const std::string& text) {
    // The text is read as base 16, so "400" stores 1024.
    fifo_size_ = integer_from_hex_text(text);
}
void target_configuration::set_ram_size(const std::string& text) {
    ram_size_ = integer_from_hex_text(text);
}
void target_configuration::set_rom_size(const std::string& text) {
    rom_size_ = integer_from_hex_text(text);
}
std::string target_configuration::fifo_size_text() const {
    return size_text(fifo_size_);
}
std::string target_configuration::ram_size_text() const {
    return size_text(ram_size_);
}
std::string target_configuration::rom_size_text() const {
    return size_text(rom_size_);
}
