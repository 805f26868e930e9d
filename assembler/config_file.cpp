/*
 * Reads configuration text line by line, acting only on lines that start with the keyword tab,
 * fillrom or symbols and skipping all others. Each value token becomes a number through
 * parseConfigValue. readConfiguration borrows the session's current source line and line number,
 * which the lexer and diagnostics read, and puts them back when done. A value that cannot be read
 * leaves the setting as it was and gives a warning that shows the current default.
 */
#include "assembler/config_file.h"

#include "assembler/expression.h"
#include "assembler/session.h"

#include <cctype>

namespace marlox {

std::optional<std::int32_t> parseConfigValue(std::string_view text) {
    if (text.empty() || !isHexDigit(text.front())) {
        return std::nullopt;
    }
    std::int64_t factor = 1;
    // A trailing K or k multiplies by 1024, so "4K" gives 4096. The size test keeps at least one
    // character for parseNumber.
    if (text.size() > 1 && (text.back() == 'K' || text.back() == 'k')) {
        factor = 1024;
        text.remove_suffix(1);
    }
    std::optional<std::int32_t> value = parseNumber(text);
    if (!value) {
        return std::nullopt;
    }
    // The product is formed in 64 bits and then wrapped into 32 bits through the unsigned cast, so
    // an oversized result wraps instead of overflowing.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(*value) * factor));
}

namespace {

// "symbols on" or "symbols off" (or a number, 0 for off): whether the symbol file is written.
void readSymbolsSetting(Session& session, std::string_view token) {
    std::string word(token);
    for (char& c : word) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == "on" || word == "off") {
        session.writeSymbols = word == "on";
        return;
    }
    // The number is parsed from the original token, not the lowercased copy; any nonzero value
    // turns symbols on.
    if (std::optional<std::int32_t> value = parseConfigValue(token)) {
        session.writeSymbols = *value != 0;
        return;
    }
    session.diagnostics.warning("Unable to resolve config value '%s': Using default, symbols = %s.\n",
                                session.source.line.text.c_str(), session.writeSymbols ? "on" : "off");
}

} // namespace

void readConfiguration(Session& session, const std::string& content) {
    SourceState& source = session.source;
    Lexer& lexer = session.lexer;
    Cursor& line = source.line;
    // readLine writes into source.line, the cursor the lexer calls below work on, so the outer
    // line and its number are saved here and restored after the loop.
    Cursor savedLine = line;
    int savedLineNumber = source.lineNumber;
    source.readingConfiguration = true;
    source.lineNumber = 0;
    LineReader reader(content, session.tabWidth);
    while (reader.readLine(line, source.lineNumber, session.diagnostics)) {
        lexer.skipBlanks();
        if (line.atEnd()) {
            continue;
        }
        // The chained tests consume at most one keyword per line; a line with none of the three is
        // skipped.
        const bool tab = lexer.matchKeyword("tab", Delimiter::Required);
        const bool fill = !tab && lexer.matchKeyword("fillrom", Delimiter::Required);
        const bool symbols = !tab && !fill && lexer.matchKeyword("symbols", Delimiter::Required);
        if (symbols) {
            readSymbolsSetting(session, lexer.readToken(true));
            continue;
        }
        if (!tab && !fill) {
            continue;
        }
        std::string_view token = lexer.readToken(true);
        std::optional<std::int32_t> value = parseConfigValue(token);
        if (tab) {
            if (value) {
                // There is no range check here: a zero or negative tab width is raised to 1 by the
                // driver after the configuration is read.
                session.tabWidth = *value;
            } else {
                session.diagnostics.warning("Unable to resolve config value '%s': Using default, tab = %i.\n",
                                            line.text.c_str(), session.tabWidth);
            }
        } else {
            if (value) {
                session.fillByte = *value;
            } else {
                session.diagnostics.warning(
                    "Unable to resolve config value '%s': Using default, fillrom = %Xh.\n", line.text.c_str(),
                    static_cast<unsigned>(session.fillByte));
            }
        }
    }
    source.readingConfiguration = false;
    line = std::move(savedLine);
    source.lineNumber = savedLineNumber;
}

} // namespace marlox
