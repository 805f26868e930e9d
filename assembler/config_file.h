#pragma once
// The configuration file ("marlox.cfg" or the -c file): "tab" and "fillrom" keys with numeric values,
// comments and unknown lines ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlox {

struct Session;

// A configuration value: a number in the suffix forms, optionally ending in K or k (times 1024).
std::optional<std::int32_t> parseConfigValue(std::string_view text);
// Reads the configuration text into the session (tab width, fill byte), with its warnings.
void readConfiguration(Session& session, const std::string& content);

} // namespace marlox
