// q8board_netlist FILE: writes the simulated board's factory netlist (NANO, MICRO and FPGA modules, each
// a 64-byte header and its body) as a personality file, so installation data can make its default chip
// match the board. The file appears whole or not at all.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "board/flash_store.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: q8board_netlist FILE\n");
        return 2;
    }
    std::filesystem::path target = argv[1];
    std::filesystem::path temporary = target;
    temporary += ".partial";
    auto netlist = q8board::factory_netlist();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(netlist.data()),
                  static_cast<std::streamsize>(netlist.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            std::fprintf(stderr, "q8board_netlist: cannot write %s\n", temporary.string().c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        std::fprintf(stderr, "q8board_netlist: cannot create %s\n", target.string().c_str());
        return 1;
    }
    return 0;
}
