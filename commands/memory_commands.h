// What other command groups use of the "memory" group: its dump format and the program download.
#pragma once

#include "engine/engine_context.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace cldb {

// The memory dump: lines of 16 bytes, "aaaa: bb bb ...", addresses of at least 4 lower-case hexadecimal
// digits. Leaves the stream in hexadecimal mode.
void print_memory_dump(std::ostream& out, std::uint32_t address, const std::uint8_t* bytes,
                       std::size_t count);

// Downloads a program image file (.rom lines, Intel HEX or S-records) into the area with one MW per
// line. Returns 0, or 1 when the file cannot be read or the board refuses a packet.
int write_program_file(engine_context& context, const std::string& file_name, char area_code);

} // namespace cldb
