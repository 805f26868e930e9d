#include "frontend/listing/parsers.h"

namespace TextEdit {

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hex_value(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

TextLine DefaultParser::parse(std::string_view line, int index) const {
    TextLine made(index, static_cast<int>(line.size()));
    made.segments().emplace_back(Text{std::string(line), default_name()});
    return made;
}

// A hand-written matcher of the pattern: the run of digits and blanks cannot contain '[', so the greedy
// run always ends where the bracket must stand and no backtracking could find another match.
std::optional<listing_match> match_listing_line(std::string_view line) {
    if (line.size() < 9) {
        return std::nullopt;
    }
    for (std::size_t position = 0; position < 4; ++position) {
        if (!is_hex_digit(line[position])) {
            return std::nullopt;
        }
    }
    if (line[4] != ' ') {
        return std::nullopt;
    }
    std::size_t position = 5;
    while (position < line.size() && (line[position] == ' ' || is_hex_digit(line[position]))) {
        ++position;
    }
    if (position + 4 > line.size() || line[position] != '[' || !is_hex_digit(line[position + 1]) ||
        !is_hex_digit(line[position + 2]) || line[position + 3] != ']') {
        return std::nullopt;
    }
    return listing_match{line.substr(0, 4), line.substr(position + 1, 2)};
}

TextLine ListingParser::parse(std::string_view line, int index) const {
    TextLine made(index, static_cast<int>(line.size()));
    auto& segments = made.segments();
    segments.reserve(3);
    segments.emplace_back(Guttertext{gutter_name()});
    auto match = match_listing_line(line);
    // Data lines of DB, DW and DWL carry the cycle field 00: they are not places to stop at.
    if (!match || match->cycle_field == "00") {
        segments.emplace_back(Text{std::string(line), default_name()});
        return made;
    }
    auto& cell = std::get<Guttertext>(segments.front());
    cell.has_address = true;
    cell.address = hex_value(match->address);
    segments.emplace_back(Text{std::string(match->address), address_name()});
    segments.emplace_back(Text{std::string(line.substr(4)), default_name()});
    return made;
}

} // namespace TextEdit
