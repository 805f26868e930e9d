// The emulator model's record of the selected target: chip name, database file, CPU and the three
// sizes, whose texts are always the "0x%04x" form of the stored numbers.
#pragma once

#include <cstdint>
#include <string>

class target_configuration {
public:
    std::string chip_name;
    std::string chipdbfilename;
    std::string cpu_type;
    std::string cpu_family;
    std::string package_pins;

    // Hexadecimal text with an optional "0x"; the number is stored and read back as "0x%04x".
    void set_fifo_size(const std::string& text);
    void set_ram_size(const std::string& text);
    void set_rom_size(const std::string& text);
    std::string fifo_size_text() const;
    std::string ram_size_text() const;
    std::string rom_size_text() const;
    int32_t fifo_size() const { return fifo_size_; }
    int32_t ram_size() const { return ram_size_; }
    int32_t rom_size() const { return rom_size_; }

private:
    int32_t fifo_size_ = 1024;
    int32_t ram_size_ = 256;
    int32_t rom_size_ = 8160;
};
