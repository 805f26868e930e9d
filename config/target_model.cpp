/*
 * Supports the target chip model: text conversion of its sizes and counts, the I/O register rows
 * built from stored port strings, the check of the personality file's three module headers, and
 * the binding of every model field to a named persistent key. Sizes are read from hexadecimal
 * text, while pin and board counts use C literal rules; check_personality clears the module
 * headers before reading, so a failed check leaves none from an earlier check.
 */
#include "config/target_model.h"

#include "config/file_limits.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

std::string hex_text(int32_t value) {
    char buffer[16];
    // No padding, unlike the sizes of target_configuration: 256 gives "0x100".
    std::snprintf(buffer, sizeof buffer, "0x%0x", static_cast<unsigned>(value));
    return buffer;
}

} // namespace

int32_t integer_from_hex_text(const std::string& text) {
    // Base 16 accepts an optional "0x"; text that is not a number gives 0, and values wider than
    // 32 bits are narrowed by the cast.
    return static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 16));
}

std::vector<io_register> io_database::registers() const {
    std::vector<io_register> rows;
    // Rows follow the iteration order of ports; entries with fewer than two strings, so no
    // address, are skipped, and a missing type or fourth string becomes empty.
    for (const auto& [key, strings] : ports) {
        if (strings.size() < 2)
            continue;
        io_register row;
        row.name = strings[0];
        // The address follows C literal rules, so "0x20" and "040" are both 32.
        row.address = integer_from_literal(strings[1]);
        row.type = strings.size() > 2 ? strings[2] : "";
        row.fourth = strings.size() > 3 ? strings[3] : "";
        rows.push_back(row);
    }
    return rows;
}

std::string target_model::ram_size_text() const {
    return hex_text(ram_size);
}
std::string target_model::rom_size_text() const {
    return hex_text(rom_size);
}
std::string target_model::fifo_size_text() const {
    return hex_text(fifo_size);
}
std::string target_model::package_pins_text() const {
    // Printed in decimal, though bind stores the field with the hexint type.
    return std::to_string(package_pins);
}
std::string target_model::personality_board_number_text() const {
    return std::to_string(personality_board_number);
}

std::string target_model::cpu_family_text() const {
    // Leading spaces are skipped before looking for "USB", and they are dropped along with it: "
    // USB8051" gives "8051".
    const size_t start = cpu_family.find_first_not_of(' ');
    if (start != std::string::npos && cpu_family.compare(start, 3, "USB") == 0)
        return cpu_family.substr(start + 3);
    return cpu_family;
}

void target_model::set_package_pins(const std::string& text) {
    // C literal rules: "32" and "0x20" both give 32, while "040" is read as octal and also gives
    // 32.
    package_pins = integer_from_literal(text);
}
void target_model::set_personality_board_number(const std::string& text) {
    personality_board_number = integer_from_literal(text);
}
void target_model::set_ram_size(const std::string& text) {
    ram_size = integer_from_hex_text(text);
}
void target_model::set_rom_size(const std::string& text) {
    rom_size = integer_from_hex_text(text);
}
void target_model::set_fifo_size(const std::string& text) {
    fifo_size = integer_from_hex_text(text);
}

bool target_model::check_personality(const std::string& database_directory) {
    for (cldb::MBinHeader& header : modules)
        header = cldb::MBinHeader();
    // The folder is joined directly to the name, so it must end with a separator.
    if (!file_limits::problem(database_directory + personality, file_limits::chip_file_bytes).empty())
        return false;
    std::ifstream file(database_directory + personality, std::ios::binary);
    if (!file)
        return false;
    bool valid = true;
    for (cldb::MBinHeader& header : modules) {
        // A failed read marks the result invalid, but the loop goes on while the stream is good,
        // skipping each header's body to reach the next header.
        if (!header.read(file))
            valid = false;
        if (!file)
            break;
        file.seekg(header.body_length(), std::ios::cur);
    }
    // Besides every read succeeding, all three headers must be valid.
    return valid && modules[0].is_valid() && modules[1].is_valid() && modules[2].is_valid();
}

void io_database_ptree::bind(persistent_registry* registry, const std::string& name, io_database* model,
                             persistent_tree* parent) {
    init_with_parent(registry, name, parent);
    registry->create<persistent_string_vector_map_type>()->bind(registry, "port", this, &model->ports);
}

void target_ptree::bind(persistent_registry* registry, const std::string& name, target_model* model,
                        persistent_tree* parent) {
    // Each field is bound to a key of its own name under this tree; the sizes, pins and board
    // number use the hexint type.
    init_with_parent(registry, name, parent);
    registry->create<persistent_string_type>()->bind(registry, "personality", this, &model->personality);
    registry->create<persistent_string_type>()->bind(registry, "chip_name", this, &model->chip_name);
    registry->create<persistent_string_type>()->bind(registry, "emulator_fpga_version", this,
                                                     &model->emulator_fpga_version);
    registry->create<persistent_string_type>()->bind(registry, "emulator_firmware_version", this,
                                                     &model->emulator_firmware_version);
    registry->create<persistent_hexint_type>()->bind(registry, "ram_size", this, &model->ram_size);
    registry->create<persistent_hexint_type>()->bind(registry, "rom_size", this, &model->rom_size);
    registry->create<persistent_hexint_type>()->bind(registry, "fifo_size", this, &model->fifo_size);
    registry->create<persistent_string_type>()->bind(registry, "cpu_type", this, &model->cpu_type);
    registry->create<persistent_string_type>()->bind(registry, "cpu_family", this, &model->cpu_family);
    registry->create<persistent_hexint_type>()->bind(registry, "package_pins", this, &model->package_pins);
    registry->create<persistent_hexint_type>()->bind(registry, "personality_board_number", this,
                                                     &model->personality_board_number);
    // The I/O database becomes a nested tree named "io_database", with its ports under "port".
    registry->create<io_database_ptree>()->bind(registry, "io_database", &model->io, this);
}
