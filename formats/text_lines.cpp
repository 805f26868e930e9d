/*
 * Reads one bounded line at a time straight from the stream's buffer, taking one character per
 * sbumpc call, and tells lines of printable text from binary ones.
 */
#include "formats/text_lines.h"

#include <algorithm>

namespace cldb {

bool read_text_line(std::istream& stream, std::string& line, std::size_t limit, line_end& end) {
    line.clear();
    std::streambuf* buffer = stream.rdbuf();
    // A stream already at its end or in failure gives false at once, with `line` empty and `end`
    // left unchanged.
    if (!stream.good() || buffer == nullptr) {
        return false;
    }
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            stream.setstate(std::ios::eofbit);
            end = line_end::end_of_file;
            // A last line without '\n' still counts, but a read that finds no characters at all
            // returns false.
            return any;
        }
        any = true;
        if (c == '\n') {
            end = line_end::newline;
            return true;
        }
        // The limit is checked before each character is stored. With limit 3, "abc\n" ends as
        // newline, but in "abcd\n" the 'd' finds three stored characters, so the rest is skipped
        // up to and including the '\n' and the result is too_long with "abc".
        if (line.size() == limit) {
            // Skip the rest of the over-long line so that the next read starts on a fresh line.
            int skipped = c;
            while (skipped != '\n' && skipped != std::char_traits<char>::eof())
                skipped = buffer->sbumpc();
            if (skipped == std::char_traits<char>::eof())
                stream.setstate(std::ios::eofbit);
            end = line_end::too_long;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

bool is_text_line(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u < 0x7F) || u == '\t' || u == '\r' || u == '\v' || u == '\f';
    });
}

} // namespace cldb
