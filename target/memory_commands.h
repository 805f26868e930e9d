// The "memory" command group, for the commands that run its sub-commands directly.
#pragma once

#include "engine/command_base.h"

#include <string>

namespace cldb {

command_base& memory_group();

// Downloads a program image file (.rom lines, Intel HEX or S-records) into the area with one MW per
// line. Returns 0, or 1 when the file cannot be read or the board refuses a packet.
int write_program_file(const std::string& file_name, char area_code);

} // namespace cldb
