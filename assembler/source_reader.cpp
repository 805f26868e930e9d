#include "assembler/source_reader.h"

#include "assembler/diagnostics.h"

#include <cstring>

namespace marlox {

bool LineReader::readLine(Cursor& line, int& lineNumber, Diagnostics& diagnostics) {
    if (endReached_ || offset_ >= content_.size()) {
        endReached_ = true;
        return false;
    }
    ++lineNumber;
    // A tab width below 1 (from the configuration file) must not stop the reader; it counts as 1.
    const std::size_t tab = tabWidth_ < 1 ? 1 : static_cast<std::size_t>(tabWidth_);
    std::string& text = line.text;
    text.clear();
    line.pos = 0;
    const std::size_t size = content_.size();
    bool ended = false;
    // The common line (no tab, no CR, not overlong) is copied in one piece.
    const char* start = content_.data() + offset_;
    const void* found = std::memchr(start, '\n', size - offset_);
    std::size_t length =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : size - offset_;
    if (length <= kMaxLineLength && !std::memchr(start, '\t', length) && !std::memchr(start, '\r', length)) {
        text.assign(start, length);
        offset_ += length;
        if (found) {
            ++offset_;
            ended = true;
        }
    }
    while (!ended && offset_ < size) {
        char c = content_[offset_++];
        if (c == '\n') {
            ended = true;
            break;
        }
        // A CR LF pair is one line end, as in a text-mode read.
        if (c == '\r' && offset_ < size && content_[offset_] == '\n')
            continue;
        if (c == '\t') {
            std::size_t blanks = tab - (text.size() % tab);
            while (blanks-- > 0 && text.size() < kMaxLineLength)
                text.push_back(' ');
        } else if (text.size() >= kMaxLineLength) {
            diagnostics.error("Line %d' exceeds maximum line length", lineNumber);
        } else {
            text.push_back(c);
        }
    }
    if (!ended)
        endReached_ = true;
    // The line ends at a NUL byte, as the text of a C string would.
    std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return true;
}

} // namespace marlox
