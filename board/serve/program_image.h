// The program image q8board preloads (--load): a raw binary file, its first byte at program address 0.
// No text format is read here; the board library has no reader of the assembler's output formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace q8board::serve {

// The file's bytes, or nothing with `error` saying why (missing, unreadable, empty, larger than the
// program area).
std::optional<std::vector<std::uint8_t>> read_program_image(const std::string& path, std::string& error);

} // namespace q8board::serve
