// Line-by-line reading of the text files the debugger loads (program images, S-record modules), with
// a bound on the line length so that a binary file without line ends cannot fill the memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace cldb {

enum class line_end {
    newline,     // the line was followed by '\n'
    end_of_file, // the last line of the file, not followed by a line end
    too_long,    // the line passed the limit; `line` holds its first `limit` characters, the rest was skipped
};

// Reads one line into `line` without its '\n' (a carriage return before it is kept: the readers treat it
// as white space). Returns false when nothing is left to read.
bool read_text_line(std::istream& stream, std::string& line, std::size_t limit, line_end& end);

// True when the line holds only text: printable ASCII, tab, carriage return, vertical tab or form feed.
bool is_text_line(std::string_view line);

} // namespace cldb
