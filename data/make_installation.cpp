// Writes the installation data: the chip database, one description file per chip, the personality
// files, the board firmware S-record files, the complete platform image, the default workspace, the
// installation settings file and a header with the DEFAULT chip's modules for the simulated board. Usage:
// q8_make_installation <share folder> <header file>

#include "base/mbin_header.h"
#include "data/chip_catalogue.h"
#include "wire/module_crc.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The complete platform image of the installation (boot code, table and every module).
constexpr const char platform_image_name[] = "xr5207_platform.s28";

std::string hex4(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04x", static_cast<unsigned>(value));
    return buffer;
}

std::string hex2(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFF);
    return buffer;
}

// Reproducible bytes, so every build lays down the same installation.
std::vector<uint8_t> body_bytes(uint32_t seed, size_t count) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 11);
    }
    return bytes;
}

// Writes a whole file or stops the program with a message.
void write_file(const fs::path& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    file.close();
    if (!file) {
        std::cerr << "q8_make_installation: cannot write " << path << "\n";
        std::exit(1);
    }
}

std::string chip_name_of(const product_row& product) {
    return "TV" + product.product_id;
}
std::string chip_file_of(const std::string& chip_name) {
    std::string lower;
    for (char c : chip_name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower + ".chp";
}

// The three netlist modules of a personality board, each a 64-byte header and its body.
std::vector<uint8_t> personality_image(const personality_board& board) {
    struct part {
        const char* name;
        const char* kind;
        size_t body_length;
    };
    // Body sizes stay inside the flash ranges of the three parts (NANO 1K, MICRO 0x900, FPGA 0x2BD00).
    const part parts[3] = {{" NANO", "NANO  ", 768}, {"MICRO", "MICRO ", 1792}, {" FPGA", "FPGA  ", 24576}};
    std::vector<uint8_t> image;
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> body = body_bytes(uint32_t(board.number * 16 + i), parts[i].body_length);
        const auto header = cldb::MBinHeader::compose(parts[i].name, board.label, parts[i].kind,
                                                      uint8_t(board.major), uint8_t(board.minor), body,
                                                      "personality board " + std::to_string(board.number));
        image.insert(image.end(), header.begin(), header.end());
        image.insert(image.end(), body.begin(), body.end());
    }
    return image;
}

// One S-record line: type, address of the given width, data and the checksum that makes the sum 0xFF.
std::string s_record(char type, uint32_t address, int address_bytes, const uint8_t* data, size_t count) {
    const int length = int(address_bytes + count + 1);
    unsigned sum = unsigned(length);
    std::string line = std::string("S") + type + hex2(length);
    for (int i = address_bytes - 1; i >= 0; --i) {
        const int byte = int(address >> (8 * i)) & 0xFF;
        sum += unsigned(byte);
        line += hex2(byte);
    }
    for (size_t i = 0; i < count; ++i) {
        sum += data[i];
        line += hex2(data[i]);
    }
    return line + hex2(int(~sum & 0xFF)) + "\n";
}

// Board firmware: flash addresses from 0x4200, entry at 0x4600, version in the S0 header.
std::string firmware_srecords(const firmware_release& release) {
    char version[16];
    std::snprintf(version, sizeof version, "%02X.%02X", release.major, release.minor);
    const std::string header = std::string("VER=") + version + ",NAME=FIRMWARE";
    std::string text = s_record('0', 0, 2, reinterpret_cast<const uint8_t*>(header.data()), header.size());
    const std::vector<uint8_t> code =
        body_bytes(uint32_t(0x100 + release.major * 16 + release.minor), size_t(release.length));
    const uint32_t start = 0x4200;
    for (size_t offset = 0; offset < code.size(); offset += 32) {
        const size_t count = std::min<size_t>(32, code.size() - offset);
        text += s_record('2', uint32_t(start + offset), 3, code.data() + offset, count);
    }
    text += s_record('8', 0x4600, 3, nullptr, 0);
    return text;
}

// The module CRC the board keeps in its table, over bytes [start, end).
uint32_t module_crc(const std::vector<uint8_t>& bytes, size_t start, size_t end) {
    return wire::module_crc(std::span(bytes).subspan(start, end - start));
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// A complete platform image, written like the firmware files (S2 records at flash addresses): boot code,
// the Module Control Table at 4000h, the newest firmware, the Q8 code and the DEFAULT chip's netlist,
// each table row with the CRC of its whole range. Writing it with "flash fwrite all" restores a board
// whatever was lost, the table included.
std::string platform_srecords(const firmware_release& firmware, const std::vector<uint8_t>& netlist,
                              const personality_board& board) {
    const size_t flash_end = 0x3FD00;
    std::vector<uint8_t> flash(flash_end, 0xFF);
    std::vector<bool> used(flash_end, false);
    struct row {
        uint16_t id;
        int major, minor;
        uint32_t start, end, entry; // end exclusive
    };
    std::vector<row> rows;
    auto place = [&](uint32_t at, const std::vector<uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), flash.begin() + at);
        std::fill(used.begin() + at, used.begin() + at + long(bytes.size()), true);
    };
    place(0x0000, body_bytes(0x200, 0x800));
    rows.push_back({0x5F3B, 1, 0, 0x0000, 0x4000, 0x400});
    rows.push_back({0, 0, 0, 0, 0, 0});
    place(0x4200,
          body_bytes(uint32_t(0x100 + firmware.major * 16 + firmware.minor), size_t(firmware.length)));
    rows.push_back({0x5F3D, firmware.major, firmware.minor, 0x4200, 0x11200, 0x4600});
    place(0x11200, body_bytes(0x201, 0x800));
    rows.push_back({0x5F6B, 1, 1, 0x11200, 0x13300, 0});
    // The netlist file's parts in file order: NANO, MICRO, FPGA.
    const size_t nano = 64 + 768, micro = 64 + 1792;
    place(0x13C00, std::vector<uint8_t>(netlist.begin(), netlist.begin() + long(nano)));
    place(0x13300, std::vector<uint8_t>(netlist.begin() + long(nano), netlist.begin() + long(nano + micro)));
    place(0x14000, std::vector<uint8_t>(netlist.begin() + long(nano + micro), netlist.end()));
    rows.push_back({0x5F6C, board.major, board.minor, 0x13300, 0x13C00, 0});
    rows.push_back({0x5F6D, board.major, board.minor, 0x13C00, 0x14000, 0});
    rows.push_back({0x5F6A, board.major, board.minor, 0x14000, 0x3FD00, 0});

    const size_t row_size = 24, table_rows = rows.size() + 1;
    std::vector<uint8_t> table(table_rows * row_size, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const row& r = rows[i];
        const size_t at = (i + 1) * row_size;
        if (r.id == 0)
            continue;
        table[at] = uint8_t(r.id >> 8);
        table[at + 1] = uint8_t(r.id);
        table[at + 2] = uint8_t(r.major);
        table[at + 3] = uint8_t(r.minor);
        put32(table, at + 4, r.start);
        put32(table, at + 8, r.end - 1);
        put32(table, at + 12, r.entry);
        put32(table, at + 16, module_crc(flash, r.start, r.end));
    }
    table[2] = 1;
    put32(table, 4, 0x4000);
    put32(table, 8, uint32_t(0x4000 + table.size() - 1));
    put32(table, 16, module_crc(table, row_size, table.size()));
    place(0x4000, table);

    char version[16];
    std::snprintf(version, sizeof version, "%02X.%02X", firmware.major, firmware.minor);
    const std::string header = std::string("VER=") + version + ",NAME=PLATFORM";
    std::string text = s_record('0', 0, 2, reinterpret_cast<const uint8_t*>(header.data()), header.size());
    for (size_t offset = 0; offset < flash_end; offset += 32) {
        size_t count = 0;
        while (count < 32 && used[offset + count])
            ++count;
        if (count == 32 || (count > 0 && offset + count == flash_end)) {
            text += s_record('2', uint32_t(offset), 3, flash.data() + offset, count);
            continue;
        }
        // A block partly used: only its used bytes, each run on its own record.
        for (size_t i = 0; i < 32 && offset + i < flash_end;) {
            if (!used[offset + i]) {
                ++i;
                continue;
            }
            size_t run = 0;
            while (i + run < 32 && used[offset + i + run])
                ++run;
            text += s_record('2', uint32_t(offset + i), 3, flash.data() + offset + i, run);
            i += run;
        }
    }
    text += s_record('8', 0x0400, 3, nullptr, 0);
    return text;
}

std::string family_text(char family) {
    return family == 'A' ? "USB A" : "USB B";
}
int fifo_size_of(const product_row& product) {
    if (product.family == 'A')
        return 0x100;
    return product.ram_size == 96 ? 0x200 : 0x400;
}

// A chip description file. Pin counts are written in decimal for some chips and in hexadecimal for
// others: both forms are valid, and the database exercises both.
std::string chip_description(const std::string& chip_name, const product_row& product, bool decimal_pins) {
    const personality_board& board = board_for(product);
    const firmware_release& firmware = firmware_releases().front();
    char versions[64];
    std::snprintf(versions, sizeof versions, "%02X.%02X", board.major, board.minor);
    std::string text = "# Chip description of " + chip_name + "\n[target]\n";
    text += "personality=" + board.file_name + "\n";
    text += "chip_name=" + chip_name + "\n";
    text += "emulator_fpga_version=" + std::string(versions) + "\n";
    std::snprintf(versions, sizeof versions, "%02X.%02X", firmware.major, firmware.minor);
    text += "emulator_firmware_version=" + std::string(versions) + "\n";
    text += "ram_size=" + hex4(product.ram_size) + "\n";
    text += "rom_size=" + hex4(product.rom_size) + "\n";
    text += "fifo_size=" + hex4(fifo_size_of(product)) + "\n";
    text += "cpu_type=" + product.product_id + "\n";
    text += "cpu_family=" + family_text(product.family) + "\n";
    text +=
        "package_pins=" + (decimal_pins ? std::to_string(product.package_pins) : hex4(product.package_pins)) +
        "\n";
    text += "personality_board_number=" + hex4(board.number) + "\n";
    text += "[target.io_database]\n";
    for (const io_port& port : io_ports_for(product)) {
        char address[8];
        std::snprintf(address, sizeof address, "0x%02x", port.address);
        text += "port(" + hex4(port.address) + ")=" + port.name + "," + address + "," + port.type + "," +
                port.description + "\n";
    }
    return text + "\n";
}

std::string indexed_list(const std::string& key, const std::vector<std::string>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += key + "(" + hex4(int(i)) + ")=" + values[i] + "\n";
    return text + "\n";
}

std::string c_array(const std::vector<uint8_t>& bytes) {
    std::ostringstream out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << "0x" << hex2(bytes[i]) << ",";
    }
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: q8_make_installation <share folder> <header file>\n";
        return 1;
    }
    const fs::path share = fs::absolute(argv[1]);
    const fs::path database = share / "database";
    const fs::path header_file = fs::absolute(argv[2]);
    std::error_code error;
    fs::create_directories(database, error);
    fs::create_directories(header_file.parent_path(), error);

    // The chips: one per product, plus "DEFAULT", a family B part with the largest ROM.
    struct chip {
        std::string name;
        product_row product;
    };
    std::vector<chip> chips;
    for (const product_row& product : product_rows())
        chips.push_back({chip_name_of(product), product});
    const product_row default_product = {"89603", 'B', 256, 8160, 24};
    chips.push_back({"DEFAULT", default_product});

    std::set<std::string> ram_sizes, rom_sizes, fifo_sizes, families, pins;
    std::vector<std::string> cpu_types, chip_names;
    std::string chip_files;
    for (size_t i = 0; i < chips.size(); ++i) {
        const chip& c = chips[i];
        const std::string file_name = chip_file_of(c.name);
        write_file(database / file_name, chip_description(c.name, c.product, i % 2 == 0));
        chip_files += "chip_files(" + c.name + ")=" + file_name + "\n";
        chip_names.push_back(c.name);
        ram_sizes.insert(hex4(c.product.ram_size));
        rom_sizes.insert(hex4(c.product.rom_size));
        fifo_sizes.insert(hex4(fifo_size_of(c.product)));
        families.insert(family_text(c.product.family));
        pins.insert(std::to_string(100 + c.product.package_pins).substr(1)); // sorts numerically
        if (c.name != "DEFAULT")
            cpu_types.push_back(c.product.product_id);
    }

    std::string emulators_text;
    std::vector<std::string> emulator_names;
    for (const firmware_release& release : firmware_releases()) {
        write_file(database / release.file_name, firmware_srecords(release));
        emulator_names.push_back(release.name);
        emulators_text += "emulator_files(" + release.name + ")=" + release.file_name + "\n";
    }

    std::vector<uint8_t> default_personality;
    for (const personality_board& board : personality_boards()) {
        const std::vector<uint8_t> image = personality_image(board);
        write_file(database / board.file_name, std::string(image.begin(), image.end()));
        if (&board == &board_for(default_product))
            default_personality = image;
    }

    const firmware_release& newest = firmware_releases().front();
    write_file(database / platform_image_name,
               platform_srecords(newest, default_personality, board_for(default_product)));

    auto as_list = [](const std::set<std::string>& values) {
        return std::vector<std::string>(values.begin(), values.end());
    };
    std::vector<std::string> pin_list;
    for (const std::string& p : pins)
        pin_list.push_back(std::to_string(std::stoi(p)));
    std::string db = "# Chip database of the Q8 family\n[tarvane_chip_database]\n";
    db += indexed_list("ramsizes", as_list(ram_sizes));
    db += indexed_list("romsizes", as_list(rom_sizes));
    db += indexed_list("fifosizes", as_list(fifo_sizes));
    db += indexed_list("cpu_types", cpu_types);
    db += indexed_list("cpu_families", as_list(families));
    db += indexed_list("package_pins", pin_list);
    db += indexed_list("chip_names", chip_names);
    db += indexed_list("emulators", emulator_names);
    db += chip_files + "\n";
    db += emulators_text + "\n";
    write_file(database / "vizezo.zu", db);

    write_file(database / "DEFAULT.wsp", "[workspace]\n"
                                         "workspace_name=DEFAULT.wsp\n"
                                         "[workspace.communications]\n"
                                         "baud_rate=57600\n"
                                         "comm_port=SIM\n"
                                         "[workspace.project]\n"
                                         "chip_name=DEFAULT\n"
                                         "default_path_name=\n"
                                         "executable_file_name=\n");

    // Relative folders are taken from this file's folder, so the build tree and an installed tree
    // use the same file.
    write_file(share / "installation.ini", "[1.00.00]\n"
                                           "database_filename=vizezo.zu\n"
                                           "bin_directory=../../bin/\n"
                                           "database_directory=database/\n");

    // The simulated board's flash holds the DEFAULT chip's modules.
    const personality_board& board = board_for(default_product);
    const size_t nano = 64 + 768, micro = 64 + 1792;
    std::string header =
        "// Generated by q8_make_installation from data/; do not edit.\n"
        "// The DEFAULT chip's personality modules (NANO, MICRO, FPGA: header and body each),\n"
        "// for the simulated board's flash.\n"
        "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n"
        "namespace q8_installation {\n\n";
    header += "inline constexpr const char default_personality_path[] = \"" +
              (database / board.file_name).string() + "\";\n";
    header += "inline constexpr const char platform_image_path[] = \"" +
              (database / platform_image_name).string() + "\";\n";
    header += "inline constexpr const char default_firmware_path[] = \"" +
              (database / firmware_releases().front().file_name).string() + "\";\n";
    header += "inline constexpr size_t default_nano_offset = 0;\n";
    header += "inline constexpr size_t default_nano_size = " + std::to_string(nano) + ";\n";
    header += "inline constexpr size_t default_micro_offset = " + std::to_string(nano) + ";\n";
    header += "inline constexpr size_t default_micro_size = " + std::to_string(micro) + ";\n";
    header += "inline constexpr size_t default_fpga_offset = " + std::to_string(nano + micro) + ";\n";
    header += "inline constexpr size_t default_fpga_size = " +
              std::to_string(default_personality.size() - nano - micro) + ";\n";
    header +=
        "inline constexpr uint8_t default_personality[] = {" + c_array(default_personality) + "\n};\n\n";
    // The DEFAULT chip's IO map, which the simulated board's chip model starts with.
    header += "struct default_io_port {\n    const char* name;\n    uint8_t address;\n};\n";
    header += "inline constexpr default_io_port default_io_ports[] = {\n";
    for (const io_port& port : io_ports_for(default_product))
        header += "    {\"" + port.name + "\", 0x" + hex2(static_cast<uint8_t>(port.address)) + "},\n";
    header += "};\n\n";
    header += "} // namespace q8_installation\n";
    write_file(header_file, header);
    return 0;
}
