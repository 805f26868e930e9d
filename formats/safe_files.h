// Files the engine reads and writes for the user, made safe against what is not a file: a path must
// name a regular file once links are followed (a device or a pipe would never end or never come), reads
// are bounded, and a written file replaces the old one only once it is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cldb {

// Empty when `path` names a regular file (after following links); otherwise what is wrong, for the
// user after the file's name: "not a regular file (a device)", "cannot open: No such file or directory".
std::string regular_file_problem(const std::string& path);

// regular_file_problem, and also "larger than N MB (LIMIT at most)" past `limit` bytes: for files read
// whole (symbols, listings), so a huge file cannot exhaust memory.
std::string bounded_file_problem(const std::string& path, std::uintmax_t limit);

// Empty when `path` may be written by replace_file: its folder exists, and `path` is a regular file
// (after following links) or does not exist yet. Otherwise what is wrong, after the file's name: "not
// a regular file (a pipe)", "the folder F does not exist".
std::string writable_file_problem(const std::string& path);

// Writes the bytes to a temporary file beside the target and renames it over the target once it is
// whole and flushed; a link stays a link (its target is replaced). Returns empty, or what went wrong
// ("cannot write NAME: No space left on device"); on failure the old file is untouched and no temporary
// file is left.
std::string replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace cldb
