#include "assembler/source_reader.h"

#include "assembler/diagnostics.h"

#include <algorithm>
#include <cstring>

namespace marlox {

bool looksLikeText(std::string_view content) {
    int nulBytes = 0;
    for (std::size_t at = content.find('\0'); at != std::string_view::npos; at = content.find('\0', at + 1)) {
        if (++nulBytes > kMaxNulBytes) {
            return false;
        }
    }
    return true;
}

bool LineReader::readLine(Cursor& line, int& lineNumber, Diagnostics& diagnostics) {
    if (endReached_ || offset_ >= content_.size()) {
        endReached_ = true;
        return false;
    }
    ++lineNumber;
    // A tab width below 1 (from the configuration file) must not stop the reader; it counts as 1.
    const std::size_t tab = tabWidth_ < 1 ? 1 : static_cast<std::size_t>(tabWidth_);
    line.pos = 0;
    const char* start = content_.data() + offset_;
    const std::size_t rest = content_.size() - offset_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', rest));
    const char* end = newline ? newline : start + rest;
    offset_ += static_cast<std::size_t>(end - start) + (newline ? 1 : 0);
    if (!newline) {
        endReached_ = true;
    }
    // A CR LF pair is one line end, as in a text-mode read; any other CR is text.
    const char* textEnd = newline && end > start && end[-1] == '\r' ? end - 1 : end;
    // Runs of plain text between tabs go in one piece; only the part past the length limit is refused.
    // The line is built in a buffer of the longest line and copied into the cursor once.
    char buffer[kMaxLineLength];
    std::size_t used = 0;
    bool refused = false;
    const char* p = start;
    while (p < textEnd) {
        const char* tabAt =
            static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(textEnd - p)));
        const char* runEnd = tabAt ? tabAt : textEnd;
        const std::size_t run = static_cast<std::size_t>(runEnd - p);
        const std::size_t taken = std::min(run, kMaxLineLength - used);
        std::memcpy(buffer + used, p, taken);
        used += taken;
        refused = refused || taken < run;
        if (!tabAt) {
            break;
        }
        const std::size_t blanks = std::min(tab - (used % tab), kMaxLineLength - used);
        std::memset(buffer + used, ' ', blanks);
        used += blanks;
        p = tabAt + 1;
    }
    // Once per line: a line of a megabyte must not draw a message per character.
    if (refused) {
        diagnostics.error("Line %d' exceeds maximum line length", lineNumber);
    }
    // The line ends at a NUL byte, as the text of a C string would.
    if (const void* nul = std::memchr(buffer, '\0', used)) {
        used = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer);
    }
    line.text.assign(buffer, used);
    return true;
}

} // namespace marlox
