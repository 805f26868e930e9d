// The parsers that turn one line of text into a TextLine: plain text, or an assembler listing whose
// instruction lines get a gutter cell and their address shown in the "ADDRESS" style.
#pragma once

#include "frontend/listing/text_line.h"

#include <optional>
#include <string>
#include <string_view>

namespace TextEdit {

class Parser {
public:
    virtual ~Parser() = default;
    // Makes the line at `index` (already resolved: never negative).
    virtual TextLine parse(std::string_view line, int index) const = 0;

    const std::string& default_name() const { return default_name_; }
    const std::string& address_name() const { return address_name_; }
    const std::string& gutter_name() const { return gutter_name_; }

private:
    std::string default_name_ = default_style;
    std::string address_name_ = address_style;
    std::string gutter_name_ = gutter_style;
};

// One "DEFAULT" segment holding the whole line; no gutter cell.
class DefaultParser : public Parser {
public:
    TextLine parse(std::string_view line, int index) const override;
};

// The two groups of an instruction line: four address digits at the start, then a blank, any run of
// hexadecimal digits and blanks, and two hexadecimal digits in square brackets (the cycle field).
struct listing_match {
    std::string_view address;     // group 1
    std::string_view cycle_field; // group 2
};
std::optional<listing_match> match_listing_line(std::string_view line);

// Every line gets a gutter cell first; instruction lines whose cycle field is not "00" get an address.
class ListingParser : public Parser {
public:
    TextLine parse(std::string_view line, int index) const override;
};

} // namespace TextEdit
