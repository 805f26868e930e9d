/*
 * Holds the fixed catalogue data that the installation generator writes out. product_rows,
 * personality_boards and firmware_releases each build a function-local static vector on first call
 * and return a reference to it. The data is therefore built once and lives for the whole program.
 * board_for picks a board by its position in personality_boards, so that vector's order is part of
 * the mapping. io_ports_for builds a fresh, address-sorted vector on each call.
 */
#include "data/chip_catalogue.h"

#include <algorithm>

namespace {

// RAM sizes in bytes, shared by the table rows and by the comparisons in board_for and
// io_ports_for, so a 96-byte row matches those tests.
constexpr int r128 = 128, r256 = 256, r96 = 96;

} // namespace

const std::vector<product_row>& product_rows() {
    // Rows 27 and 30 of the assembler's table repeat rows 15 and 16; each product is listed once.
    static const std::vector<product_row> rows = {
        {"86801", 'A', r128, 2048, 18}, {"86802", 'A', r128, 4096, 18}, {"86803", 'A', r128, 2048, 20},
        {"86804", 'A', r128, 4096, 20}, {"86805", 'A', r128, 2048, 24}, {"86806", 'A', r128, 4096, 24},
        {"89601", 'B', r256, 4096, 24}, {"89602", 'B', r256, 6144, 24}, {"89603", 'B', r256, 8160, 24},
        {"89604", 'B', r256, 4096, 28}, {"89605", 'B', r256, 6144, 28}, {"89606", 'B', r256, 8160, 28},
        {"89607", 'B', r256, 6144, 48}, {"89608", 'B', r256, 8160, 48}, {"89609", 'B', r256, 8160, 28},
        {"89610", 'B', r256, 8160, 48}, {"89611", 'B', r256, 8160, 24}, {"89612", 'B', r256, 8160, 28},
        {"89613", 'B', r256, 4096, 24}, {"89614", 'B', r256, 6144, 24}, {"89615", 'B', r256, 8160, 24},
        {"89616", 'B', r256, 4096, 28}, {"89617", 'B', r256, 6144, 28}, {"89618", 'B', r256, 8160, 28},
        {"89619", 'B', r256, 4096, 48}, {"89620", 'B', r256, 6144, 48}, {"89621", 'B', r256, 4096, 24},
        {"89622", 'B', r256, 6144, 24}, {"89623", 'B', r256, 8160, 24}, {"89624", 'B', r256, 8160, 28},
        {"89625", 'B', r256, 8160, 48}, {"89626", 'B', r256, 8160, 48}, {"89627", 'B', r256, 6144, 28},
        {"89628", 'B', r256, 8160, 28}, {"89629", 'B', r256, 6144, 48}, {"89630", 'B', r256, 8160, 48},
        {"91301", 'B', r96, 3040, 16},  {"91302", 'B', r96, 3040, 18},
    };
    // 38 rows: six of family A and thirty-two of family B, two of which have 96 bytes of RAM.
    return rows;
}

// board_for indexes this vector as 0, 1 and 2, which are boards 1, 2 and 3; reordering it changes
// every product's board.
const std::vector<personality_board>& personality_boards() {
    // Board 1 is the one the simulated board reports ("0001"), so it carries the DEFAULT chip's
    // family: a fresh start finds the chip's board and the fitted one equal.
    static const std::vector<personality_board> boards = {
        {1, "pb01.per", "PB01B ", 1, 4},
        {2, "pb02.per", "PB02A ", 1, 2},
        {3, "pb03.per", "PB03B ", 1, 1},
    };
    return boards;
}

const personality_board& board_for(const product_row& product) {
    const auto& boards = personality_boards();
    // Family A takes index 1 (board 2) whatever its RAM. Family B with 96 bytes takes board 3, and
    // every other family B size takes board 1. Example: 91301 gives pb03.per, 89603 gives pb01.per
    // and 86801 gives pb02.per.
    if (product.family == 'A')
        return boards[1];
    return product.ram_size == r96 ? boards[2] : boards[0];
}

const std::vector<firmware_release>& firmware_releases() {
    static const std::vector<firmware_release> releases = {
        {"xr5207 firmware 2.05", "xr5207_fw0205.s19", 2, 5, 0x2400},
        {"xr5207 firmware 2.04", "xr5207_fw0204.s19", 2, 4, 0x2280},
    };
    // Newest first: front() is 2.05, which callers take as the current release.
    return releases;
}

std::vector<io_port> io_ports_for(const product_row& product) {
    std::vector<io_port> ports = {
        {0x00, "P0_DATA", "port data", "Port 0 data"},
        {0x01, "P1_DATA", "port data", "Port 1 data"},
        {0x04, "P0_IE", "interrupt enable", "Port 0 interrupt enable"},
        {0x05, "P1_IE", "interrupt enable", "Port 1 interrupt enable"},
        {0x0A, "P0_MODE0", "port mode", "Port 0 mode 0"},
        {0x0B, "P0_MODE1", "port mode", "Port 0 mode 1"},
        {0x0C, "P1_MODE0", "port mode", "Port 1 mode 0"},
        {0x0D, "P1_MODE1", "port mode", "Port 1 mode 1"},
        {0x10, "USB_ADDR", "usb address", "USB device address"},
        {0x11, "EP0_COUNT", "usb endpoint", "Endpoint 0 byte count"},
        {0x12, "EP0_MODE", "usb endpoint", "Endpoint 0 mode"},
        {0x13, "EP1_COUNT", "usb endpoint", "Endpoint 1 byte count"},
        {0x14, "EP1_MODE", "usb endpoint", "Endpoint 1 mode"},
        {0x1F, "USB_SCR", "usb status", "USB status and control"},
        {0x20, "GLOBAL_IE", "interrupt enable", "Global interrupt enable"},
        {0x21, "EP_IE", "interrupt enable", "Endpoint interrupt enable"},
        {0x24, "TIMER_LO", "timer", "Free-running timer low byte"},
        {0x25, "TIMER_HI", "timer", "Free-running timer high byte"},
        {0x26, "WDT_CLR", "watchdog", "Watchdog reset"},
        {0x30, "FIFO_ADDR", "usb fifo", "FIFO address pointer"},
        {0x31, "FIFO_DATA", "usb fifo", "FIFO data window"},
        {0xFF, "CPU_SCR", "status control", "Processor status and control"},
    };
    // Family A gets the 22 base registers only; family B adds 12, giving 34.
    if (product.family == 'B') {
        const std::vector<io_port> more = {
            {0x02, "P2_DATA", "port data", "Port 2 data"},
            {0x03, "P3_DATA", "port data", "Port 3 data"},
            {0x06, "P2_IE", "interrupt enable", "Port 2 interrupt enable"},
            {0x07, "P3_IE", "interrupt enable", "Port 3 interrupt enable"},
            {0x15, "EP2_COUNT", "usb endpoint", "Endpoint 2 byte count"},
            {0x16, "EP2_MODE", "usb endpoint", "Endpoint 2 mode"},
            {0x17, "EP3_COUNT", "usb endpoint", "Endpoint 3 byte count"},
            {0x18, "EP3_MODE", "usb endpoint", "Endpoint 3 mode"},
            {0x22, "TIMER_IE", "interrupt enable", "Timer interrupt enable"},
            {0x27, "CAPTURE_A", "timer", "Capture timer A"},
            {0x28, "CAPTURE_B", "timer", "Capture timer B"},
            {0x32, "FIFO_STATUS", "usb fifo", "FIFO status"},
        };
        // The 96-byte parts have two ports and two endpoints fewer.
        for (const io_port& port : more) {
            const bool small_part = product.ram_size == r96;
            // rfind at position 0 is a prefix test. It drops P3_DATA, P3_IE, EP3_COUNT and
            // EP3_MODE, leaving 30 registers for the 96-byte parts.
            if (small_part && (port.name.rfind("P3", 0) == 0 || port.name.rfind("EP3", 0) == 0))
                continue;
            ports.push_back(port);
        }
    }
    // All addresses are distinct, so the unstable sort still gives one fixed order, from 0x00 up
    // to CPU_SCR at 0xFF.
    std::sort(ports.begin(), ports.end(),
              [](const io_port& a, const io_port& b) { return a.address < b.address; });
    return ports;
}
