// The IO register names of the chip a board carries, from the installation's chip database: the debug
// adapter (which may not read the configuration itself) is handed them by the program.
#pragma once

#include "base/mbin_header.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace nimbrel {

// The registers by address of the chip whose personality modules (NANO, MICRO, FPGA) the board reports,
// read from the installation found from `program_directory`; empty when there is no installation, the
// database does not load or no chip has those modules.
std::map<std::uint8_t, std::string>
chip_io_register_names(const std::string& program_directory,
                       const std::array<cldb::MBinHeader, 3>& board_modules);

} // namespace nimbrel
