// Timed pin changes from outside the chip: the stimulus file format, parsed into changes whose times
// count target cycles from the moment the stimulus is started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q8board {

enum class PinDrive : std::uint8_t { low, high, released };

struct PinName {
    int port = 0; // 0-3
    int pin = 0;  // 0-7
    bool operator==(const PinName&) const = default;
};

struct StimulusChange {
    std::uint64_t at = 0; // target cycles after the start
    PinName pin;
    PinDrive drive = PinDrive::released;
    bool operator==(const StimulusChange&) const = default;
};

// One change per line: TIME PIN LEVEL. TIME is cycles ("1200", "1200c") or microseconds and
// milliseconds ("250us", "3ms", converted at `clock_hz`), from the start or, with a leading "+", from
// the line before; times never go backwards. PIN is "P0.3"; LEVEL is 0, 1 or z (released). "#" starts
// a comment. Returns nothing, with `error` naming the line, on any fault.
std::optional<std::vector<StimulusChange>> parse_stimulus(std::string_view text, std::uint32_t clock_hz,
                                                          std::string& error);

// "P0.3" (letter case ignored).
std::optional<PinName> parse_pin_name(std::string_view text);
// "0", "1", "z" (also "low", "high", "release").
std::optional<PinDrive> parse_pin_drive(std::string_view text);

} // namespace q8board
