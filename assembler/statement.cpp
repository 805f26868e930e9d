// The statement dispatch (label, keyword order, listing of bare lines) and the processing of one source
// file with its place on the file stack.
#include "assembler/handlers.h"
#include "assembler/session.h"

#include <algorithm>

namespace marlox {

// Lists the line against the location counter of the active segment and flags data-segment lines;
// pass 1 writes nothing.
void listDirective(Session& session) {
    if (session.pass == 2) {
        session.listing->directive(session.location(), session.segment == Segment::Data, session.listText());
    }
}

void listComment(Session& session) {
    if (session.pass == 2) {
        session.listing->comment(session.listText());
    }
}

// Reads from the innermost open file only, so a nested INCLUDE's lines are all consumed before its
// includer continues.
bool Session::readLine() {
    if (openFiles.empty()) {
        return false;
    }
    return openFiles.back()->reader->readLine(source.line, source.lineNumber, diagnostics);
}

// Texts are cached by full path in a std::map, whose nodes never move, so the reference each
// LineReader holds survives later insertions, and pass 2 rereads nothing. A failed read is not
// cached and is tried again on the next call.
const std::string* Session::sourceText(const std::string& path) {
    auto found = sourceTexts.find(path);
    if (found != sourceTexts.end()) {
        return &found->second;
    }
    std::optional<std::string> content = files.readFile(path);
    if (!content) {
        return nullptr;
    }
    return &sourceTexts.emplace(path, std::move(*content)).first->second;
}

void processFile(Session& session, const std::string& name) {
    SourceState& source = session.source;
    // Dropping the lines of a file nested too deep would leave a program with silent holes.
    if (static_cast<int>(source.files.size()) >= Session::kMaxOpenFiles) {
        session.diagnostics.fatal("INCLUDE of '%s' nested deeper than %d levels.", name.c_str(),
                                  Session::kMaxOpenFiles);
    }
    std::string path = session.files.fullPath(name);
    // An empty full path ends this file's processing with no message of its own.
    if (path.empty()) {
        return;
    }
    // A file that includes itself would be read again at every level, doubling with every second INCLUDE.
    if (std::find(source.files.begin(), source.files.end(), path) != source.files.end()) {
        session.diagnostics.fatal("INCLUDE of '%s' within itself; recursive include refused.", name.c_str());
    }
    const std::string* content = session.sourceText(path);
    if (!content) {
        throw EarlyExit("\nError : Unable to open '" + name + "'\n");
    }
    // A binary file read as source would draw messages without end; a stray NUL byte only ends its line.
    if (!looksLikeText(*content)) {
        session.diagnostics.fatal("'%s' is not a text file: it holds more than %d NUL bytes.", name.c_str(),
                                  kMaxNulBytes);
    }
    // Three parallel stacks grow together here (readers, full paths for the recursion check, given
    // names for the line table) and shrink in reverse order at the end.
    auto file = std::make_unique<Session::OpenFile>();
    file->reader = std::make_unique<LineReader>(*content, session.tabWidth);
    session.openFiles.push_back(std::move(file));
    source.files.push_back(path);
    session.givenNames.push_back(name);
    // The includer's line, cursor position included, and its line number are saved so that its
    // INCLUDE statement resumes where it stopped once the nested file ends.
    Cursor savedLine = source.line;
    int savedLineNumber = source.lineNumber;
    source.line.reset(std::string());
    source.lineNumber = 0;
    while (session.readLine()) {
        dispatchStatement(session);
        // What the line emitted, a macro's expansion included, belongs to this line of this file; an
        // INCLUDE's lines were taken by the nested file already.
        if (session.image.collectEmitted) {
            // Ranges are recorded under the name the file was given rather than its full path,
            // with the number of the line just dispatched.
            session.lineTable.record(session.image.emitted, name, source.lineNumber);
        }
    }
    source.line = std::move(savedLine);
    source.lineNumber = savedLineNumber;
    session.givenNames.pop_back();
    source.files.pop_back();
    session.openFiles.pop_back();
}

namespace {

struct Keyword {
    std::string_view word;
    Delimiter mode;
    void (*handler)(Session&);
};

// The entries are tried in this order and the first match wins; dwl and dsu stand before dw and
// ds, which they extend.
const Keyword kDirectives[] = {
    {"equ", Delimiter::Required, directiveEqu},
    {"org", Delimiter::Required, directiveOrg},
    {"cseg", Delimiter::Required, directiveCseg},
    {"dseg", Delimiter::Required, directiveDseg},
    {"error", Delimiter::Required, directiveError},
    {"db", Delimiter::Required, [](Session& s) { directiveDataBytes(s, 1, false); }},
    {"dwl", Delimiter::Required, [](Session& s) { directiveDataBytes(s, 2, true); }},
    {"dw", Delimiter::Required, [](Session& s) { directiveDataBytes(s, 2, false); }},
    {"dsu", Delimiter::Required, [](Session& s) { directiveText(s, true); }},
    {"ds", Delimiter::Required, [](Session& s) { directiveText(s, false); }},
    {"cpu", Delimiter::Required, directiveCpu},
    {"blkb", Delimiter::Required, [](Session& s) { directiveBlock(s, false); }},
    {"blkw", Delimiter::Required, [](Session& s) { directiveBlock(s, true); }},
    {"xpageon", Delimiter::None, [](Session& s) { directiveXpage(s, 1); }},
    {"xpageoff", Delimiter::None, [](Session& s) { directiveXpage(s, 0); }},
    {"fillrom", Delimiter::Required, directiveFillrom},
    {"include", Delimiter::Required, directiveInclude},
};

// Conditionals are matched before the assemblyEnabled test, so IF, ELSE and ENDIF are still seen,
// and their nesting is kept, while assembly is off. Everything after that test, listing included,
// is skipped on disabled lines.
void dispatchKeywords(Session& session) {
    Lexer& lexer = session.lexer;
    // Keywords are tried only when the statement starts with their first letter: most lines start with
    // none of them, and trying each in turn costs more than the statement itself.
    const char first = foldCase(session.source.line.peek());
    if (first == 'e') {
        if (lexer.matchKeyword("else", Delimiter::Required)) {
            return conditionalElse(session);
        }
        if (lexer.matchKeyword("endif", Delimiter::Required)) {
            return conditionalEndif(session);
        }
    } else if (first == 'i') {
        if (lexer.matchKeyword("ifdef", Delimiter::Required)) {
            return conditionalIfdef(session, true);
        }
        if (lexer.matchKeyword("ifndef", Delimiter::Required)) {
            return conditionalIfdef(session, false);
        }
        if (lexer.matchKeyword("if", Delimiter::Required)) {
            return conditionalIf(session);
        }
    }
    if (!session.assemblyEnabled) {
        return;
    }
    if (first == 'd' && lexer.matchKeyword("define", Delimiter::Required)) {
        return directiveDefine(session);
    }
    if (lexer.atCommentOrEnd()) {
        return listComment(session);
    }
    if (first == 'm' && lexer.matchKeyword("macro", Delimiter::Required)) {
        defineMacro(session);
        session.image.raiseMax();
        return;
    }
    // The first word is tried as a macro name before any directive or instruction. When it names
    // none, the cursor returns to the word's start so that keyword matching sees the whole word.
    Cursor& line = session.source.line;
    std::size_t start = line.pos;
    std::string_view word = lexer.readToken(true);
    if (Macro* macro = word.empty() ? nullptr : session.macros.find(word)) {
        resolveMacro(session, macro);
        session.image.raiseMax();
        return;
    }
    line.pos = start;
    for (const Keyword& keyword : kDirectives) {
        // Only directives that start with the statement's folded first letter are matched, so 'DB'
        // reaches db.
        if (keyword.word.front() == first && lexer.matchKeyword(keyword.word, keyword.mode)) {
            keyword.handler(session);
            session.image.raiseMax();
            return;
        }
    }
    // An unknown word draws a warning rather than an error, and the line is still listed.
    if (!assembleInstruction(session)) {
        std::string token(lexer.readToken(false));
        session.diagnostics.warning("Illegal or unknown instruction '%s'.", token.c_str());
        listDirective(session);
    }
    // Conditionals, define and comment lines return before raiseMax; every other handled statement
    // ends with it.
    session.image.raiseMax();
}

} // namespace

// In 'loop: djnz r1,loop' the token 'loop' is followed by ':', so it becomes a label, the colon is
// skipped and the rest is dispatched. Without the colon, the cursor is rewound to the word's
// start.
void dispatchStatement(Session& session) {
    Lexer& lexer = session.lexer;
    Cursor& line = session.source.line;
    session.lineLabel = nullptr;
    session.lineTextCleared = false;
    lexer.skipBlanks();
    std::size_t start = line.pos;
    std::string_view token = lexer.readToken(true);
    if (!token.empty() && isIdentifierChar(token.front()) && line.peek() == ':') {
        std::string name(token);
        ++line.pos;
        // While assembly is off, a labelled line is dropped whole: its label is not defined and
        // the rest is not examined.
        if (!session.assemblyEnabled) {
            return;
        }
        session.lineLabel = &session.labels.defineOrFind(name, session.pass, session.location());
        lexer.skipBlanks();
        // A line holding only a label is listed at the label's location.
        if (line.atEnd()) {
            listDirective(session);
            return;
        }
    } else {
        line.pos = start;
    }
    dispatchKeywords(session);
}

} // namespace marlox
