// The stimulus file format: a line reader over TIME PIN LEVEL.
#include "board/stimulus.h"

#include <cctype>
#include <charconv>

namespace q8board {

namespace {

// Splits on runs of whitespace, so "  250us\tP0.3 1\r" gives exactly three fields; a trailing '\r'
// from CRLF lines is whitespace too.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

// Sizes are compared first, so "low" never matches "lowx"; letters compare after std::tolower.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Cycles of a time field without its "+": N, Nc, Nus, Nms. Fractions are not accepted.
std::optional<std::uint64_t> parse_time(std::string_view text, std::uint32_t clock_hz) {
    // from_chars takes plain digits only: a sign, a leading space or a value beyond 64 bits is
    // refused here.
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) {
        return std::nullopt;
    }
    std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
    const std::uint64_t limit = UINT64_MAX / 4;
    // A 64-bit value times a 32-bit clock fits in 128 bits, so the product cannot overflow before
    // the limit check.
    unsigned __int128 cycles = 0;
    if (unit.empty() || equals_ignoring_case(unit, "c")) {
        cycles = value;
    } else if (equals_ignoring_case(unit, "us")) {
        // Truncates: at 12 MHz "250us" is 250 * 12000000 / 1000000 = 3000 cycles, and at 1.5 MHz
        // "1us" is 1 cycle.
        cycles = static_cast<unsigned __int128>(value) * clock_hz / 1'000'000u;
    } else if (equals_ignoring_case(unit, "ms")) {
        cycles = static_cast<unsigned __int128>(value) * clock_hz / 1'000u;
    } else {
        return std::nullopt;
    }
    if (cycles > limit) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(cycles);
}

} // namespace

std::optional<PinName> parse_pin_name(std::string_view text) {
    // Exactly four characters: "p2.7" gives port 2, pin 7; "P4.0" and "P0.10" are refused.
    if (text.size() != 4 || (text[0] != 'P' && text[0] != 'p') || text[2] != '.' || text[1] < '0' ||
        text[1] > '3' || text[3] < '0' || text[3] > '7') {
        return std::nullopt;
    }
    return PinName{text[1] - '0', text[3] - '0'};
}

std::optional<PinDrive> parse_pin_drive(std::string_view text) {
    // The digits must match exactly, while the words ignore case ("LOW", "Z").
    if (text == "0" || equals_ignoring_case(text, "low")) {
        return PinDrive::low;
    }
    if (text == "1" || equals_ignoring_case(text, "high")) {
        return PinDrive::high;
    }
    if (equals_ignoring_case(text, "z") || equals_ignoring_case(text, "release")) {
        return PinDrive::released;
    }
    return std::nullopt;
}

std::optional<std::vector<StimulusChange>> parse_stimulus(std::string_view text, std::uint32_t clock_hz,
                                                          std::string& error) {
    std::vector<StimulusChange> changes;
    std::uint64_t previous = 0;
    // Counts every line, blank and comment ones too, so an error names the line as it stands in
    // the file.
    int number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A final line without a newline is still read, and a trailing newline adds no empty
        // round.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        auto fields = fields_of(line);
        if (fields.empty()) {
            continue;
        }
        // Returns nullopt, which converts to the function's empty result.
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        if (fields.size() != 3) {
            return fail("expected TIME PIN LEVEL, e.g. \"250us P0.3 1\"");
        }
        std::string_view time_text = fields[0];
        bool relative = !time_text.empty() && time_text.front() == '+';
        if (relative) {
            time_text.remove_prefix(1);
        }
        auto time = parse_time(time_text, clock_hz);
        if (!time) {
            return fail("\"" + std::string(fields[0]) +
                        "\" is not a time (cycles, or a number with c, us or ms)");
        }
        // At 12 MHz, "100" then "+50us" puts the second change at 100 + 600 = 700; a sum that
        // wrapped past 64 bits comes out below `previous` and is refused below.
        std::uint64_t at = relative ? previous + *time : *time;
        // Equal times are accepted, so several changes may share one cycle.
        if (at < previous) {
            return fail("the time goes backwards (the line before is at cycle " + std::to_string(previous) +
                        ")");
        }
        auto pin = parse_pin_name(fields[1]);
        if (!pin) {
            return fail("\"" + std::string(fields[1]) + "\" is not a pin (P0.0 to P3.7)");
        }
        auto drive = parse_pin_drive(fields[2]);
        if (!drive) {
            return fail("\"" + std::string(fields[2]) + "\" is not a level (0, 1 or z)");
        }
        changes.push_back({at, *pin, *drive});
        previous = at;
    }
    // Text with no changes, even empty text, gives an empty list rather than a failure.
    return changes;
}

} // namespace q8board
