// One line of a text buffer: its index, its length and the segments drawn from left to right. A listing
// line starts with a gutter cell that shows the breakpoint and program counter marks of its address.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace TextEdit {

// The style keys a segment names; the view looks them up in its style table.
inline constexpr const char* default_style = "DEFAULT";
inline constexpr const char* address_style = "ADDRESS";
inline constexpr const char* gutter_style = "GUTTER";
// The Debug window's lines of a command whose result was a fault.
inline constexpr const char* fault_style = "FAULT";

// A run of text in one style.
struct Text {
    std::string text;
    std::string style;
};

// The gutter cell of a line. The states shown last are kept so the cell redraws only on a change.
struct Guttertext {
    std::string style;
    bool has_address = false;
    int address = 0;
    bool shown_breakpoint = false;
    bool shown_program_counter = false;
    // A breakpoint the user disabled: off the board but kept, so the line still says it has one.
    bool shown_disabled_breakpoint = false;

    // 0 nothing, 1 breakpoint, 2 program counter, 3 both; 4 a disabled breakpoint, 5 it and the program
    // counter.
    int image_index() const {
        if (shown_disabled_breakpoint && !shown_breakpoint) {
            return shown_program_counter ? 5 : 4;
        }
        return (shown_breakpoint ? 1 : 0) + (shown_program_counter ? 2 : 0);
    }
};

using GText = std::variant<Text, Guttertext>;

class TextLine {
public:
    TextLine(int index, int length) : index_(index), length_(length) {}

    int index() const { return index_; }
    void set_index(int index) { index_ = index; }
    // The length of the line's text in characters.
    int length() const { return length_; }
    const std::vector<GText>& segments() const { return segments_; }
    std::vector<GText>& segments() { return segments_; }

    // The gutter cell, when the line has one (it is always the first segment).
    const Guttertext* gutter() const;
    Guttertext* gutter();

private:
    int index_;
    int length_;
    std::vector<GText> segments_;
};

} // namespace TextEdit
