#pragma once
// The lexer of assembler source lines: one cursor (the line text and the scan position) and the token,
// keyword and punctuation rules through which every other unit reads the current line.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace marlox {

class Diagnostics;

constexpr std::size_t kMaxLineLength = 255;

// Bytes 80h-FFh are blanks too: they are 32 or less when taken as signed 8-bit values.
inline bool isBlank(char c) {
    return static_cast<signed char>(c) <= 32;
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Looked up in a table: the lexer asks this for nearly every character of a source.
inline constexpr std::array<bool, 256> kIdentifierChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                             (c >= 'a' && c <= 'z') || c == '_' || c == '#' || c == '.';
    }
    return table;
}();
inline bool isIdentifierChar(char c) {
    return kIdentifierChars[static_cast<unsigned char>(c)];
}
inline char foldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
bool equalsFolded(std::string_view a, std::string_view b);
std::string folded(std::string_view text);

// The current line and the one scan position into it.
struct Cursor {
    std::string text;
    std::size_t pos = 0;

    char peek(std::size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
    bool atEnd() const { return pos >= text.size(); }
    void reset(std::string line) {
        text = std::move(line);
        pos = 0;
    }
};

enum class Delimiter { None = 0, Required = 1, Strict = -1 };

class Lexer {
public:
    Lexer(Cursor& cursor, Diagnostics& diagnostics) : cursor_(cursor), diagnostics_(diagnostics) {}

    // Skips blanks and, when the next text is a comment, the rest of the line.
    void skipBlanks();
    bool atCommentOrEnd() const;
    // The blanks at the scan position, and the comment after them when the rest is a comment.
    std::string leadingText();
    // The next token (a view into the line); blanks and a comment after it are skipped when asked.
    std::string_view readToken(bool skipAfter);
    bool matchKeyword(std::string_view word, Delimiter mode);
    bool matchPair(char first, char second);
    bool matchWordCharWord(std::string_view first, char middle, std::string_view second);
    bool optionalPunctuation(char c);
    bool requiredPunctuation(char c);
    // A register letter matched without any delimiter check (INC AX is INC A with trailing text).
    bool matchLetter(char letter);
    // A word followed by a blank or the end of the line.
    bool matchWordAlone(std::string_view word);

    enum class Escapes { None, KeepBoth, Literal };
    // Text between double quotes; warns when the opening quote is missing and reads on from there.
    std::string quotedText(Escapes escapes, bool* hadQuote = nullptr);

    Cursor& cursor() { return cursor_; }

private:
    bool optionalQuote();

    Cursor& cursor_;
    Diagnostics& diagnostics_;
    // A character constant cut off by the line end, closed with its quote.
    std::string closedCharacter_;
};

} // namespace marlox
