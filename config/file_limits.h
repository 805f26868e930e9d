// The bounds on the configuration files the debugger reads: each must be a regular file once links are
// followed (a device or a pipe would never end or never come) and no larger than its limit, far above
// any real file of its kind.
#pragma once

#include <cstdint>
#include <string>

namespace file_limits {

// A workspace (.wsp): a few kilobytes in practice.
inline constexpr std::uintmax_t workspace_bytes = 4u << 20;
// The chip database and each chip file: tens of kilobytes in practice.
inline constexpr std::uintmax_t chip_file_bytes = 4u << 20;
// Settings files (installation settings, the user's layout and recent lists): a few kilobytes.
inline constexpr std::uintmax_t settings_bytes = 1u << 20;

// Empty when `path` names a regular file (after following links) of at most `limit` bytes; otherwise
// what is wrong: "NAME is not a regular file (a device)", "NAME is 5000000 bytes, more than the
// 4194304 a file of this kind may have", "cannot open NAME: No such file or directory".
std::string problem(const std::string& path, std::uintmax_t limit);

} // namespace file_limits
