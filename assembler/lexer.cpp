/*
 * Scanning rules that all move one shared Cursor. Each matcher either consumes its text and then
 * calls skipBlanks, leaving the position on the next token, or returns false. matchPair and
 * matchWordCharWord put the position back on failure; matchKeyword and matchLetter move it only on
 * success. A comment (';' or "//") is consumed by moving the position to the line end, so later
 * atEnd checks treat it as the end. Keyword matching folds only the source side, so the words
 * passed in must be lowercase.
 */
#include "assembler/lexer.h"

#include "assembler/diagnostics.h"

namespace marlox {

// Only A-Z are folded, so any other bytes must match exactly.
bool equalsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) {
            return false;
        }
    }
    return true;
}

std::string folded(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = foldCase(c);
    }
    return result;
}

void Lexer::skipBlanks() {
    while (!cursor_.atEnd() && isBlank(cursor_.peek())) {
        ++cursor_.pos;
    }
    // peek returns '\0' past the end, so this test reads nothing outside the line.
    if (cursor_.peek() == ';' || (cursor_.peek() == '/' && cursor_.peek(1) == '/')) {
        cursor_.pos = cursor_.text.size();
    }
}

bool Lexer::atCommentOrEnd() const {
    // Looks ahead on a copy of the position; the cursor is left where it was.
    std::size_t p = cursor_.pos;
    while (p < cursor_.text.size() && isBlank(cursor_.text[p])) {
        ++p;
    }
    if (p >= cursor_.text.size()) {
        return true;
    }
    return cursor_.text[p] == ';' ||
           (cursor_.text[p] == '/' && p + 1 < cursor_.text.size() && cursor_.text[p + 1] == '/');
}

std::string Lexer::leadingText() {
    std::size_t start = cursor_.pos;
    skipBlanks();
    // Because skipBlanks jumps to the line end on a comment, the returned text includes that whole
    // comment.
    return cursor_.text.substr(start, cursor_.pos - start);
}

std::string_view Lexer::readToken(bool skipAfter) {
    const std::string& text = cursor_.text;
    std::size_t start = cursor_.pos;
    std::string_view token;
    char c = cursor_.peek();
    // At the line end the token is empty and the position stays put.
    if (cursor_.atEnd()) {
        return {};
    } else if (isIdentifierChar(c)) {
        std::size_t end = start;
        while (end < text.size() && isIdentifierChar(text[end])) {
            ++end;
        }
        cursor_.pos = end;
    } else if (c == '"') {
        // The token keeps both quotes; an unclosed string runs to the line end.
        std::size_t end = text.find('"', start + 1);
        cursor_.pos = end == std::string::npos ? text.size() : end + 1;
    } else if (c == '$' || c == '[' || c == ']' || c == ',' || c == '(') {
        cursor_.pos = start + 1;
    } else if (c == '\'') {
        std::size_t end = start + 1;
        while (end < text.size() && text[end] != '\'') {
            end += (text[end] == '\\' && end + 1 < text.size()) ? 2 : 1;
        }
        if (end >= text.size()) {
            diagnostics_.warning("Expecting a character data type, missing closing '.");
            cursor_.pos = text.size();
            // The token always ends with a quote, even when the line ended first.
            closedCharacter_.assign(text, start, std::string::npos);
            closedCharacter_.push_back('\'');
            if (skipAfter) {
                skipBlanks();
            }
            return closedCharacter_;
        }
        cursor_.pos = end + 1;
    } else {
        // The operators: "<<" and ">>" win over "<" and ">"; every other one is a single character.
        std::size_t length = 0;
        switch (c) {
        case ')':
        case '-':
        case '~':
        case '*':
        case '/':
        case '+':
        case '&':
        case '^':
        case '|':
            length = 1;
            break;
        case '<':
        case '>':
            // Example: "<<" gives length 2, "<=" gives a one-character "<".
            length = cursor_.peek(1) == c ? 2 : 1;
            break;
        default:
            break;
        }
        if (length == 0) {
            // The unknown character is consumed so the scan moves on, and an empty token is
            // returned.
            diagnostics_.warning("Expecting an AlphaNumeric or Operator: Found '%c'", c);
            cursor_.pos = start + 1;
            if (skipAfter) {
                skipBlanks();
            }
            return {};
        }
        cursor_.pos = start + length;
    }
    // The view points into the cursor's text and becomes invalid when the line is reset.
    token = std::string_view(text).substr(start, cursor_.pos - start);
    if (skipAfter) {
        skipBlanks();
    }
    return token;
}

bool Lexer::matchKeyword(std::string_view word, Delimiter mode) {
    const std::string& text = cursor_.text;
    std::size_t p = cursor_.pos;
    if (p + word.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        // word must already be lowercase; only the source character is folded.
        if (foldCase(text[p + i]) != word[i]) {
            return false;
        }
    }
    std::size_t after = p + word.size();
    // Strict fails without moving; Required consumes and warns when no blank follows; None
    // consumes silently. Example: "ORG5" with Required consumes "org", warns, and leaves "5".
    bool delimited = after >= text.size() || isBlank(text[after]);
    if (mode == Delimiter::Strict && !delimited) {
        return false;
    }
    cursor_.pos = after;
    if (mode == Delimiter::Required && !delimited) {
        // Copied so the warning format gets a NUL-terminated string.
        std::string copy(word);
        diagnostics_.warning("Space or tab delimiter required after '%s'.", copy.c_str());
    }
    skipBlanks();
    return true;
}

// Blanks are allowed between the two characters: matchPair('a', 'b') accepts both "AB" and "a b".
bool Lexer::matchPair(char first, char second) {
    std::size_t saved = cursor_.pos;
    if (foldCase(cursor_.peek()) != first) {
        return false;
    }
    ++cursor_.pos;
    skipBlanks();
    if (foldCase(cursor_.peek()) != second) {
        cursor_.pos = saved;
        return false;
    }
    ++cursor_.pos;
    skipBlanks();
    return true;
}

// Blanks are allowed around the middle character but not inside either word; nothing is checked
// after the second word.
bool Lexer::matchWordCharWord(std::string_view first, char middle, std::string_view second) {
    std::size_t saved = cursor_.pos;
    auto matchWord = [&](std::string_view word) {
        for (char c : word) {
            if (foldCase(cursor_.peek()) != c) {
                return false;
            }
            ++cursor_.pos;
        }
        return true;
    };
    if (matchWord(first)) {
        skipBlanks();
        if (cursor_.peek() == middle) {
            ++cursor_.pos;
            skipBlanks();
            if (matchWord(second)) {
                skipBlanks();
                return true;
            }
        }
    }
    cursor_.pos = saved;
    return false;
}

bool Lexer::optionalPunctuation(char c) {
    // The atEnd test keeps a '\0' argument from matching past the line end.
    if (cursor_.atEnd() || cursor_.peek() != c) {
        return false;
    }
    ++cursor_.pos;
    skipBlanks();
    return true;
}

bool Lexer::requiredPunctuation(char c) {
    if (optionalPunctuation(c)) {
        return true;
    }
    diagnostics_.warning("Missing punctuation '%c'", c);
    // The position is left unchanged, so parsing continues at the unexpected character.
    return false;
}

bool Lexer::matchLetter(char letter) {
    if (foldCase(cursor_.peek()) != letter) {
        return false;
    }
    ++cursor_.pos;
    skipBlanks();
    return true;
}

bool Lexer::matchWordAlone(std::string_view word) {
    return matchKeyword(word, Delimiter::Strict);
}

std::string Lexer::quotedText(Escapes escapes, bool* hadQuote) {
    bool quote = optionalQuote();
    if (hadQuote) {
        *hadQuote = quote;
    }
    if (!quote) {
        diagnostics_.warning("Missing '\"' to string");
    }
    std::string result;
    const std::string& text = cursor_.text;
    // KeepBoth keeps the backslash and the character after it; Literal keeps only that character;
    // None copies the backslash as plain text, so a quote after it still ends the string. Example
    // with Literal: a\"b yields a"b.
    while (!cursor_.atEnd() && text[cursor_.pos] != '"') {
        char c = text[cursor_.pos++];
        // A backslash at the very end of the line is kept as a plain character.
        if (c == '\\' && escapes != Escapes::None && !cursor_.atEnd()) {
            if (escapes == Escapes::KeepBoth) {
                result.push_back(c);
            }
            c = text[cursor_.pos++];
        }
        result.push_back(c);
    }
    // Skips the closing quote when there is one; a string left unclosed has consumed the rest of
    // the line.
    if (!cursor_.atEnd()) {
        ++cursor_.pos;
    }
    skipBlanks();
    return result;
}

bool Lexer::optionalQuote() {
    if (cursor_.peek() != '"' || cursor_.atEnd()) {
        return false;
    }
    ++cursor_.pos;
    return true;
}

} // namespace marlox
