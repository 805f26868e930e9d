// What the generated installation holds: the family's products with their sizes and packages, the
// personality boards, the board firmware releases and each family's IO register map.
#pragma once

#include <string>
#include <vector>

struct product_row {
    std::string product_id;
    char family;  // 'A' or 'B'
    int ram_size; // bytes
    int rom_size; // bytes
    int package_pins;
};

struct personality_board {
    int number;
    std::string file_name;
    std::string label; // the board's six-character name in its module headers
    int major, minor;
};

struct firmware_release {
    std::string name;
    std::string file_name;
    int major, minor;
    int length; // bytes of code from the firmware start
};

struct io_port {
    int address;
    std::string name;
    std::string type;
    std::string description;
};

// One row per distinct product of the assembler's product table, in that table's order.
const std::vector<product_row>& product_rows();
// The personality board a product needs: 1 for family B with 256 bytes (the DEFAULT chip's, the one the
// simulated board has fitted), 2 for family A, 3 for family B with 96 bytes.
const personality_board& board_for(const product_row& product);
const std::vector<personality_board>& personality_boards();
const std::vector<firmware_release>& firmware_releases();
// The IO registers of a product: its family's map, cut down for the small-RAM parts.
std::vector<io_port> io_ports_for(const product_row& product);
