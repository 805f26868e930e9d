// One chip of the chip database: its sizes, CPU, package, personality file with its three module
// headers, and its IO register map; plus the trees that bind it to a chip description file.
#pragma once

#include "base/mbin_header.h"
#include "base/simple_subject.h"
#include "config/persistent_nodes.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One IO register as the IO window shows it.
struct io_register {
    std::string name;
    int32_t address = 0;
    std::string type;
    std::string fourth;
};

// The chip's IO registers: port key → name, address, type and a fourth text.
class io_database {
public:
    std::map<std::string, std::vector<std::string>> ports;

    // The rows in key order; entries of fewer than two strings are skipped.
    std::vector<io_register> registers() const;
};

class target_model : public cldb::simple_subject {
public:
    std::string personality;
    std::string chip_name;
    std::string emulator_fpga_version;
    std::string emulator_firmware_version;
    int32_t ram_size = 0;
    int32_t rom_size = 0;
    int32_t fifo_size = 0;
    std::string cpu_type;
    std::string cpu_family;
    int32_t package_pins = 0;
    int32_t personality_board_number = 0;
    io_database io;
    // The first, second and third module of the personality file (NANO, MICRO, FPGA).
    std::array<cldb::MBinHeader, 3> modules;

    // Texts for the dialogs.
    std::string chip_name_text() const { return chip_name; }
    std::string cpu_type_text() const { return cpu_type; }
    std::string ram_size_text() const;
    std::string rom_size_text() const;
    std::string fifo_size_text() const;
    std::string package_pins_text() const;
    std::string personality_board_number_text() const;
    // The text after "USB" when the family (after its leading spaces) starts with it; else unchanged.
    std::string cpu_family_text() const;

    // C integer literals for pins and board number; hexadecimal (optional "0x") for the sizes.
    void set_package_pins(const std::string& text);
    void set_personality_board_number(const std::string& text);
    void set_ram_size(const std::string& text);
    void set_rom_size(const std::string& text);
    void set_fifo_size(const std::string& text);

    // Reads the three module headers of the personality file (directory + personality), skipping each
    // module's body; valid when the file opens and all three headers are valid.
    bool check_personality(const std::string& database_directory);
};

// Hexadecimal with an optional "0x" prefix, as the size fields are written.
int32_t integer_from_hex_text(const std::string& text);

class io_database_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, io_database* model,
              persistent_tree* parent);
};

class target_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, target_model* model,
              persistent_tree* parent);
};
