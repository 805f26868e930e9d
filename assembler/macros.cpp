/*
 * Defines and expands macros. In pass 1, defineMacro reads the parameter names, and readBody
 * stores each body line as pieces: the blanks before a token plus the token with its kind.
 * resolveMacro takes comma-separated arguments from the invocation and gives the expansion a
 * number. Each body line is then rebuilt by buildLine and fed through dispatchStatement in place
 * of the session's line, after which the invocation line is restored. In pass 2, definitions are
 * only listed, and label references that stood above their definition are bound; a depth limit and
 * a line counter end runaway expansion.
 */
#include "assembler/macros.h"

#include "assembler/session.h"

#include <array>

namespace marlox {
namespace {

constexpr std::array<std::string_view, 56> kReservedWords = {
    "halt",  "add",     "adc",      "sub",     "sbb",     "or",   "and",  "xor",  "cmp",  "mov",
    "xpage", "nop",     "inc",      "dec",     "iord",    "iowr", "pop",  "push", "swap", "iowx",
    "cpl",   "asl",     "asr",      "rlc",     "rrc",     "ret",  "jmp",  "call", "jz",   "jnz",
    "jc",    "jnc",     "jacc",     "index",   "macro",   "equ",  "org",  "db",   "dwl",  "dw",
    "ds",    "xpageon", "xpageoff", "fillrom", "include", "cseg", "dseg", "blkb", "blkw", "if",
    "ifdef", "ifndef",  "define",   "else",    "endif",   "error"};

bool isReserved(std::string_view name) {
    // The name is folded, then compared with each of the 56 words in turn.
    std::string lower = folded(name);
    for (std::string_view word : kReservedWords) {
        if (word == lower) {
            return true;
        }
    }
    return false;
}

bool isName(std::string_view token) {
    // Any identifier character counts, digits included, so "12" also counts as a name.
    return !token.empty() && isIdentifierChar(token.front());
}

// The first token of a line, case-folded, without moving the scan position.
std::string firstWord(Session& session) {
    // Only the scan position is restored from the copy, which undoes both the skipped blanks and
    // the token.
    Cursor saved = session.source.line;
    session.lexer.skipBlanks();
    std::string word = folded(session.lexer.readToken(false));
    session.source.line.pos = saved.pos;
    return word;
}

PieceKind classify(std::string_view token) {
    if (token.empty()) {
        return PieceKind::Other;
    }
    char c = token.front();
    if (c == '\'') {
        return PieceKind::Character;
    }
    // Strings and identifiers both come out as Other; readBody overrides names through isName.
    if (c == '"' || isIdentifierChar(c)) {
        return PieceKind::Other;
    }
    return PieceKind::Operator;
}

// Reads the lines of the definition body up to ENDM; with a macro they are stored, else skipped.
// In pass 2 the skipped lines of a known definition are listed.
void readBody(Session& session, Macro* store, const std::string& name, bool list) {
    for (;;) {
        // A source that ends before ENDM is reported as fatal.
        if (!session.readLine()) {
            session.diagnostics.fatal("EOF Reached: 'ENDM' missing in '%s' macro definition.", name.c_str());
        }
        std::string word = firstWord(session);
        if (word == "macro") {
            session.diagnostics.fatal("New MACRO Reached: 'ENDM' missing in '%s' macro definition.",
                                      name.c_str());
        }
        // Listed before the ENDM test, so the ENDM line appears in the listing too.
        if (list && session.pass == 2) {
            session.listing->directive(session.location(), session.segment == Segment::Data,
                                       session.source.line.text);
        }
        // firstWord folds case, so "ENDM" and "endm" both end the body.
        if (word == "endm") {
            return;
        }
        if (!store) {
            continue;
        }
        Lexer& lexer = session.lexer;
        std::string leading = lexer.leadingText();
        std::string_view token = lexer.readToken(false);
        if (token.empty()) {
            continue;
        }
        MacroTable& table = session.macros;
        bool operationSeen = false;
        // A name followed directly by ':' with no blank defines a local label: the colon is
        // consumed and the name is recorded.
        if (isName(token) && session.source.line.peek() == ':') {
            ++session.source.line.pos;
            store->localLabels.emplace(token);
            table.newMacLine(store, token, PieceKind::Label, std::move(leading));
        } else {
            table.newMacLine(store, token, isName(token) ? PieceKind::Operation : classify(token),
                             std::move(leading));
            operationSeen = true;
        }
        MacroLine& line = store->body.back();
        // Each piece keeps the blanks before it; when the line runs out, the remaining blanks,
        // including a comment that leadingText consumed, become the line's trailing text.
        for (;;) {
            std::string text = lexer.leadingText();
            if (session.source.line.atEnd()) {
                line.trailing = std::move(text);
                break;
            }
            std::string_view next = lexer.readToken(false);
            if (next.empty()) {
                // A stray character: its warning is given when the expanded line is assembled.
                line.pieces.push_back({std::move(text), std::string(), PieceKind::Other});
                continue;
            }
            PieceKind kind = classify(next);
            if (isName(next)) {
                // The first name after a label is taken as the operation.
                if (!operationSeen) {
                    kind = PieceKind::Operation;
                    operationSeen = true;
                } else if (store->localLabels.count(std::string(next))) {
                    kind = PieceKind::Label;
                } else {
                    kind = PieceKind::Name;
                    for (const MacroParameter& parameter : store->parameters) {
                        if (parameter.name == next) {
                            kind = PieceKind::Parameter;
                        }
                    }
                }
            }
            line.pieces.push_back({std::move(text), std::string(next), kind});
        }
    }
}

} // namespace

Macro* MacroTable::find(std::string_view name) {
    auto found = macros_.find(name);
    return found == macros_.end() ? nullptr : found->second.get();
}

Macro& MacroTable::create(std::string_view name) {
    auto macro = std::make_unique<Macro>();
    macro->name = std::string(name);
    Macro& result = *macro;
    // An entry of the same name would be replaced; defineMacro calls find first and creates only
    // when that fails.
    macros_[macro->name] = std::move(macro);
    return result;
}

void MacroTable::resetInvocations() {
    for (auto& [name, macro] : macros_) {
        macro->invocation = 0;
        macro->lastNumber = 0;
    }
    labelNumbers_.clear();
}

int MacroTable::numberExpansion(Macro& macro) {
    auto isParameter = [&](const std::string& label) {
        for (const MacroParameter& parameter : macro.parameters) {
            if (parameter.name == label) {
                return true;
            }
        }
        return false;
    };
    // With no label name shared between macros this counts the macro's expansions: 1, 2, 3 ...
    int number = macro.lastNumber;
    for (const std::string& label : macro.localLabels) {
        if (!isParameter(label)) {
            auto found = labelNumbers_.find(label);
            if (found != labelNumbers_.end() && found->second > number) {
                number = found->second;
            }
        }
    }
    ++number;
    macro.lastNumber = number;
    for (const std::string& label : macro.localLabels) {
        if (!isParameter(label)) {
            labelNumbers_[label] = number;
        }
    }
    return number;
}

void MacroTable::newMacParam(Macro* macro, std::string_view name) {
    if (!macro) {
        diagnostics_.fatal(
            "** Internal ERROR: Macro not passed to newMacParam. Report error to marlox support.\n");
    }
    // The argument starts empty; resolveMacro fills it for each invocation.
    macro->parameters.push_back({std::string(name), std::string()});
}

void MacroTable::newMacLine(Macro* macro, std::string_view token, PieceKind kind, std::string leading) {
    if (!macro) {
        diagnostics_.fatal(
            "** Internal ERROR: Macro not passed to newMacLine. Report error to marlox support.\n");
    }
    MacroLine line;
    line.pieces.push_back({std::move(leading), std::string(token), kind});
    macro->body.push_back(std::move(line));
}

std::string MacroTable::buildLine(const MacroLine* line, const Macro* macro) {
    if (!macro) {
        diagnostics_.fatal(
            "** Internal ERROR: Macro not passed to buildLine. Report error to marlox support.\n");
    }
    std::string result;
    // surplus counts how many columns a substituted label grew past its name and colon; that many
    // blanks are taken from the following pieces' leading blanks to keep the columns. A piece with
    // fewer blanks than the surplus keeps them all, and the surplus carries on to the next piece.
    long surplus = 0;
    for (const MacroPiece& piece : line->pieces) {
        std::string_view leading = piece.leading;
        if (surplus != 0) {
            long length = static_cast<long>(leading.size());
            if (surplus < 0) {
                // A substituted label shorter than its name leaves the spacing as it is.
                surplus = 0;
            } else if (length > surplus) {
                leading = leading.substr(0, static_cast<std::size_t>(length - surplus));
                surplus = 0;
            } else if (length == surplus) {
                // When the blanks exactly equal the surplus, one blank is kept to separate the
                // tokens, and the surplus drops by one.
                leading = leading.substr(0, 1);
                --surplus;
            }
        }
        result += leading;
        switch (piece.kind) {
        case PieceKind::Label: {
            std::size_t before = result.size();
            const MacroParameter* parameter = nullptr;
            for (const MacroParameter& candidate : macro->parameters) {
                if (candidate.name == piece.text) {
                    parameter = &candidate;
                }
            }
            // A local label named like a parameter takes that parameter's argument (the last
            // match) instead of a numbered name.
            if (parameter) {
                result += parameter->argument;
            } else {
                result += piece.text;
                result += '#';
                result += std::to_string(macro->invocation);
            }
            result += ':';
            // Example: label "x" in expansion 12 becomes "x#12:", five characters against a name
            // of one plus the colon, so surplus is 3; a following run of five blanks shrinks to
            // two.
            surplus = static_cast<long>(result.size() - before) - static_cast<long>(piece.text.size()) - 1;
            break;
        }
        case PieceKind::Parameter: {
            for (const MacroParameter& parameter : macro->parameters) {
                if (parameter.name == piece.text) {
                    result += parameter.argument;
                    break;
                }
            }
            break;
        }
        // Operations, names, characters, operators and stray text are copied as written.
        default:
            result += piece.text;
            break;
        }
    }
    result += line->trailing;
    return result;
}

void defineMacro(Session& session) {
    Lexer& lexer = session.lexer;
    Diagnostics& diagnostics = session.diagnostics;
    MacroTable& table = session.macros;
    std::string_view nameToken = lexer.readToken(true);
    std::string name(nameToken);
    // Listed before any check, so a bad or repeated definition still appears in pass 2.
    if (session.pass == 2) {
        session.listing->directive(session.location(), session.segment == Segment::Data,
                                   session.source.line.text);
    }
    if (!isName(name)) {
        diagnostics.warning("Bad macro definition: Macro name not found.");
        // The body is still read, through ENDM, so its lines are not assembled as ordinary
        // statements.
        readBody(session, nullptr, name, false);
        return;
    }
    Macro* existing = table.find(name);
    if (session.pass == 2) {
        // Once pass 2 reaches the definition it is marked 2; resolveMacro treats a pass-2
        // invocation before this point as referenced before it is defined.
        if (existing && existing->definitionPass == 1) {
            existing->definitionPass = 2;
            // References that stood above their label's line are bound now.
            for (MacroLine& line : existing->body) {
                for (MacroPiece& piece : line.pieces) {
                    if (piece.kind == PieceKind::Name && existing->localLabels.count(piece.text)) {
                        piece.kind = PieceKind::Label;
                    }
                }
            }
        }
        // Every named definition is listed, a repeated one (which pass 1 skipped) as well.
        readBody(session, nullptr, name, true);
        return;
    }
    if (isReserved(name)) {
        Diagnostics::ForceReport force(diagnostics);
        diagnostics.warning("Macro - '%s' - is re-defining a reserved mnemonic.", name.c_str());
    }
    // The first definition is kept, and the repeated body is read and dropped.
    if (existing) {
        {
            Diagnostics::ForceReport force(diagnostics);
            diagnostics.warning("Macro - '%s' - already defined", name.c_str());
        }
        readBody(session, nullptr, name, false);
        return;
    }
    Macro& macro = table.create(name);
    // Parameters may be separated by commas or blanks, and a comma after the last one is ignored.
    while (!lexer.atCommentOrEnd()) {
        lexer.optionalPunctuation(',');
        if (lexer.atCommentOrEnd()) {
            break;
        }
        std::string_view parameter = lexer.readToken(true);
        if (!parameter.empty()) {
            table.newMacParam(&macro, parameter);
        }
    }
    readBody(session, &macro, name, false);
}

void resolveMacro(Session& session, Macro* macro) {
    Diagnostics& diagnostics = session.diagnostics;
    MacroTable& table = session.macros;
    if (!macro) {
        diagnostics.fatal(
            "** Internal ERROR: Macro not passed to resolveMacro. Report error to marlox support.\n");
    }
    if (session.pass == 2) {
        // Listed before the definition check, so a rejected invocation still appears.
        session.listing->printf("**** MACRO **** %s\n", session.source.line.text.c_str());
        if (macro->definitionPass == 1) {
            diagnostics.error("Macro '%s' is referenced before it is defined.", macro->name.c_str());
            return;
        }
    }
    Cursor& line = session.source.line;
    const int count = static_cast<int>(macro->parameters.size());
    for (MacroParameter& parameter : macro->parameters) {
        std::size_t start = line.pos;
        // An argument runs up to ',', ';' or '\\' and keeps any blanks before that stop. Example:
        // "1 ,2" gives "1 " and "2".
        while (!line.atEnd() && line.peek() != ',' && line.peek() != ';' && line.peek() != '\\') {
            ++line.pos;
        }
        parameter.argument = line.text.substr(start, line.pos - start);
        session.lexer.skipBlanks();
        session.lexer.optionalPunctuation(',');
        // One empty argument rejects the whole invocation: every argument is cleared and nothing
        // is expanded.
        if (parameter.argument.empty()) {
            if (count == 1) {
                diagnostics.warning("Macro '%s' requires %d parameter.", macro->name.c_str(), count);
            } else {
                diagnostics.warning("Macro '%s' requires %d parameters separated by a comma.",
                                    macro->name.c_str(), count);
            }
            for (MacroParameter& clear : macro->parameters) {
                clear.argument.clear();
            }
            return;
        }
    }
    session.lexer.skipBlanks();
    // Extra text after the last argument is warned about, but the expansion still goes ahead.
    if (!line.atEnd()) {
        if (count == 1) {
            diagnostics.warning("Too many parameters. Macro '%s' requires %d parameter.", macro->name.c_str(),
                                count);
        } else {
            diagnostics.warning(
                "Too many parameters. Macro '%s' requires %d parameters separated by a comma.",
                macro->name.c_str(), count);
        }
    }
    // Checked before any state changes, so a fatal stop leaves depth and the cursor as they were.
    if (table.depth >= MacroTable::kMaxDepth) {
        diagnostics.fatal(
            "Macro '%s' expands deeper than %d levels: a macro may not invoke itself without end.",
            macro->name.c_str(), MacroTable::kMaxDepth);
    }
    const int number = table.numberExpansion(*macro);
    // Saved so that an enclosing expansion of the same macro gets its own number back afterwards.
    const int outerNumber = macro->invocation;
    Cursor saved = line;
    int savedLineNumber = session.source.lineNumber;
    // Line numbers restart at zero inside the expansion; the invocation's number comes back at the
    // end.
    session.source.lineNumber = 0;
    ++table.depth;
    // The arguments and the number belong to this expansion; a nested invocation of the same macro
    // replaces them, so they are put back before each line.
    std::vector<std::string> arguments;
    for (const MacroParameter& parameter : macro->parameters) {
        arguments.push_back(parameter.argument);
    }
    for (std::size_t index = 0; index < macro->body.size(); ++index) {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            macro->parameters[i].argument = arguments[i];
        }
        macro->invocation = number;
        std::string expanded = table.buildLine(&macro->body[index], macro);
        // The count runs across every expansion in the pass; passing maxExpandedLines is fatal.
        if (++table.expandedLines > table.maxExpandedLines) {
            diagnostics.fatal("Macro expansion exceeds %ld lines in one pass: runaway macro expansion.",
                              table.maxExpandedLines);
        }
        // The truncated text is put in the cursor only so the error has a line to show; it is not
        // dispatched.
        if (expanded.size() > kMaxLineLength) {
            line.reset(expanded.substr(0, kMaxLineLength));
            diagnostics.error("Expanded macro line exceeds %d characters; line not assembled.",
                              static_cast<int>(kMaxLineLength));
            continue;
        }
        line.reset(std::move(expanded));
        // dispatchStatement may invoke a macro again, which recurses into resolveMacro with the
        // shared cursor.
        dispatchStatement(session);
    }
    --table.depth;
    macro->invocation = outerNumber;
    // Restores the invocation line and its scan position for the caller.
    line = saved;
    session.source.lineNumber = savedLineNumber;
    for (MacroParameter& parameter : macro->parameters) {
        parameter.argument.clear();
    }
    if (session.pass == 2) {
        session.listing->write("***END MACRO*** \n");
    }
}

} // namespace marlox
