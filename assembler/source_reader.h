#pragma once
// The source reader: the stack of open files with their names and line numbers, and the line reader that
// expands tabs and enforces the 255-character line limit.
#include <string>
#include <string_view>
#include <vector>

#include "assembler/lexer.h"

namespace marlox {

class Diagnostics;

// Where reading stands: the current file (top of the stack), its line number and the current line.
struct SourceState {
    std::vector<std::string> files;
    int lineNumber = 0;
    Cursor line;
    bool readingConfiguration = false;

    const std::string& fileName() const {
        static const std::string none;
        return files.empty() ? none : files.back();
    }
    bool readingFile() const { return readingConfiguration || !files.empty(); }
};

// A source with more NUL bytes than this is taken for a binary file, not text.
inline constexpr int kMaxNulBytes = 8;
bool looksLikeText(std::string_view content);

// Reads the lines of one file's text, one at a time.
class LineReader {
public:
    LineReader(const std::string& content, const int& tabWidth) : content_(content), tabWidth_(tabWidth) {}

    // Fills the line; false at the end of the file. Counts the line number and reports overlong lines.
    bool readLine(Cursor& line, int& lineNumber, Diagnostics& diagnostics);

private:
    const std::string& content_;
    const int& tabWidth_;
    std::size_t offset_ = 0;
    bool endReached_ = false;
};

} // namespace marlox
