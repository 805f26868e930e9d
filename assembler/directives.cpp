// Directive handlers: EQU, ORG, CSEG, DSEG, ERROR, CPU, BLKB/BLKW, XPAGEON/XPAGEOFF, FILLROM, INCLUDE.
#include "assembler/expression.h"
#include "assembler/handlers.h"
#include "assembler/session.h"

namespace marlox {

void directiveEqu(Session& session) {
    Diagnostics& diagnostics = session.diagnostics;
    Label* label = session.lineLabel;
    // Pass 1 ignores an EQU without a label. The value is stored even when unresolved, but then
    // both defined flags are cleared and a forced warning is given.
    if (session.pass == 1) {
        if (!label) {
            return;
        }
        Evaluation result = evaluate(session);
        label->mark = '=';
        label->value = result.value;
        if (!result.resolved) {
            label->definedPass1 = false;
            label->definedPass2 = false;
            Diagnostics::ForceReport force(diagnostics);
            diagnostics.suppressibleWarning("Label '%s' undefined after first pass.", label->name.c_str());
        }
        return;
    }
    if (!label) {
        diagnostics.warning("Missing label for EQU");
        listDirective(session);
        return;
    }
    // A missing operand only warns; the expression is still evaluated and its value stored.
    if (session.lexer.atCommentOrEnd()) {
        diagnostics.warning("EQU requires an operand.");
    }
    Evaluation result = evaluate(session);
    label->value = result.value;
    label->definedPass2 = result.resolved;
    session.listing->equ(result.value, session.listText());
}

void directiveOrg(Session& session) {
    Diagnostics& diagnostics = session.diagnostics;
    CodeImage& image = session.image;
    Label* label = session.lineLabel;
    // An unresolved ORG is reported only in pass 1, forced past the report flag; in pass 2 the
    // same line gives no error here.
    auto unresolvedInPass1 = [&] {
        if (session.pass == 1) {
            Diagnostics::ForceReport force(diagnostics);
            diagnostics.error("Unable to resolve ORG in first pass, labels following will be incorrect on "
                              "second pass.\n'%s'",
                              session.source.line.text.c_str());
        }
    };
    auto markUnresolved = [&] {
        if (!label) {
            return;
        }
        label->definedPass2 = false;
        if (session.pass == 1) {
            label->definedPass1 = false;
        }
    };
    // In the data segment, ORG moves dataCounter only to an address that exists in RAM. The label
    // then takes the counter, unchanged if the address was rejected, with mark '+'.
    if (session.segment == Segment::Data) {
        Evaluation result = evaluate(session);
        if (result.resolved) {
            if (image.ramExists(result.value)) {
                image.dataCounter = result.value;
            } else {
                diagnostics.error("ORG attempts to address nonexistent RAM address: %02Xh", result.value);
            }
            if (label) {
                label->value = image.dataCounter;
                label->mark = '+';
                label->setDefined(session.pass, true);
            }
        } else {
            unresolvedInPass1();
            markUnresolved();
        }
        listDirective(session);
        return;
    }
    const int remembered = image.PC;
    Evaluation result = evaluate(session);
    if (result.resolved) {
        // In code, the PC may only move forward; an unresolved operand leaves it where it was.
        if (result.value < image.PC) {
            diagnostics.error("ORG attempts to decrement PC address");
        } else {
            image.PC = result.value;
        }
    } else {
        unresolvedInPass1();
    }
    // Beyond the ROM size: with range enforcement (cleared by -e) the PC is restored with an
    // error. Without it, a move past CodeImage::kSize is also undone, and any other case only
    // warns. For example, a PC already past kSize before this ORG, and left there by it, gets just
    // a warning.
    if (image.PC >= image.romSize) {
        if (session.rangeEnforcement) {
            diagnostics.error("ROM address out of range, '%04Xh' >= %04Xh, pc not changed.", image.PC,
                              image.romSize);
            image.PC = remembered;
        } else if (image.PC >= CodeImage::kSize && image.PC != remembered) {
            // Even without range enforcement, code may not leave the 8K image.
            diagnostics.error("ROM address out of range, '%04Xh' >= %04Xh, pc not changed.", image.PC,
                              CodeImage::kSize);
            image.PC = remembered;
        } else {
            diagnostics.warning("ROM address out of range, '%04Xh' >= %04Xh", image.PC, image.romSize);
        }
    }
    // The label takes the PC after any restore, so it names the address that code actually
    // continues from.
    if (label) {
        label->value = image.PC;
        if (result.resolved) {
            label->setDefined(session.pass, true);
        } else {
            markUnresolved();
        }
    }
    listDirective(session);
}

void directiveCseg(Session& session) {
    bool wasData = session.segment == Segment::Data;
    session.segment = Segment::Code;
    // Only a switch from data to code sets the label to PC; CSEG while already in code leaves the
    // label alone.
    if (wasData && session.lineLabel) {
        session.lineLabel->value = session.image.PC;
    }
    listDirective(session);
}

void directiveDseg(Session& session) {
    Lexer& lexer = session.lexer;
    CodeImage& image = session.image;
    // The save stack is emptied at the first DSEG of pass 2, so pushes left over from pass 1 do
    // not carry over; dsegSeenInPass is reset at each pass start.
    if (session.pass == 2 && !session.dsegSeenInPass) {
        session.dsegSaveStack.clear();
        session.dsegSeenInPass = true;
    }
    if (lexer.matchKeyword("save", Delimiter::None)) {
        // At most kDsegSaveSlots counters are held. Overflow and underflow each report an error
        // and leave the counter as it is.
        if (static_cast<int>(session.dsegSaveStack.size()) >= Session::kDsegSaveSlots) {
            session.diagnostics.error("DSEG SAVE stack overflow.  DSEG counter not saved.");
        } else {
            session.dsegSaveStack.push_back(image.dataCounter);
        }
    } else if (lexer.matchKeyword("restore", Delimiter::None)) {
        if (session.dsegSaveStack.empty()) {
            session.diagnostics.error("DSEG RESTORE stack underflow.  DSEG counter not restored.");
        } else {
            image.dataCounter = session.dsegSaveStack.back();
            session.dsegSaveStack.pop_back();
        }
    }
    session.segment = Segment::Data;
    // The label gets dataCounter after any RESTORE.
    if (session.lineLabel) {
        session.lineLabel->value = image.dataCounter;
    }
    listDirective(session);
}

void directiveError(Session& session) {
    if (session.pass != 2) {
        return;
    }
    bool hadQuote = false;
    std::string text = session.lexer.quotedText(Lexer::Escapes::KeepBoth, &hadQuote);
    if (hadQuote) {
        session.diagnostics.error("ERROR DIRECTIVE : %s", text.c_str());
    } else {
        session.diagnostics.error("ERROR DIRECTIVE");
    }
    listDirective(session);
}

// A known product rebuilds the image maps and, if FILLROM was seen, raises maxPC to the new ROM
// size. Its id and family symbol are defined for the current pass only, so this is called once per
// pass.
void Session::selectProduct(std::string_view id, bool fromSource) {
    const Product* row = findProduct(id);
    if (!row) {
        std::string copy(id);
        diagnostics.warning("Product ID '%s'is unknown!", copy.c_str());
    } else {
        product = row;
        image.buildMaps(*row);
        if (fillSeen && image.maxPC < image.romSize) {
            image.maxPC = image.romSize;
        }
        defines.define(row->id, pass);
        defines.define(row->familySymbol(), pass);
    }
    if (fromSource) {
        listDirective(*this);
    }
}

void directiveCpu(Session& session) {
    std::string id(session.lexer.readToken(true));
    session.selectProduct(id, true);
}

void directiveBlock(Session& session, bool words) {
    Diagnostics& diagnostics = session.diagnostics;
    CodeImage& image = session.image;
    const char letter = words ? 'W' : 'B';
    Evaluation result = evaluate(session);
    // BLKW doubles the count; long long keeps twice a large value from overflowing int.
    const long long size = words ? 2LL * result.value : result.value;
    if (!result.resolved) {
        if (session.pass == 1) {
            Diagnostics::ForceReport force(diagnostics);
            diagnostics.error("BLK%c allocation size undefined after first pass", letter);
        } else {
            listDirective(session);
        }
        return;
    }
    if (session.segment == Segment::Code) {
        diagnostics.error("Attempt to allocate RAM in CSEG");
        return;
    }
    // Every address from dataCounter to dataCounter + size - 1 must exist in RAM, and the first
    // gap stops the check with one error. A size of zero or less allocates nothing and leaves the
    // label untouched. For example, BLKW 3 at 20h checks 20h to 25h and allocates 6 bytes.
    bool allocate = size > 0;
    for (long long offset = 0; allocate && offset < size; ++offset) {
        long long address = image.dataCounter + offset;
        if (!image.ramExists(address)) {
            diagnostics.error("BLK%c attempted to allocate RAM nonexistent at, '%02Xh'", letter,
                              static_cast<int>(address));
            allocate = false;
        }
    }
    listDirective(session);
    if (!allocate) {
        return;
    }
    if (Label* label = session.lineLabel) {
        label->value = image.dataCounter;
        label->mark = '+';
    }
    image.allocateRam(static_cast<int>(size));
}

void directiveXpage(Session& session, int mode) {
    session.xpageMode = mode;
    listDirective(session);
}

void directiveFillrom(Session& session) {
    CodeImage& image = session.image;
    session.fillSeen = true;
    // maxPC is raised to the ROM size in both passes. The operand is evaluated only in pass 1; the
    // driver fills the image with fillByte before pass 2, so pass 2 only checks and lists.
    if (image.maxPC < image.romSize) {
        image.maxPC = image.romSize;
    }
    const bool operand = !session.lexer.atCommentOrEnd();
    if (session.pass == 1) {
        if (operand) {
            session.fillByte = evaluate(session).value;
        }
        return;
    }
    if (!operand) {
        session.diagnostics.warning("FILLROM requires an operand.");
    }
    if (session.fillByte > 255 || session.fillByte < -128) {
        session.diagnostics.suppressibleWarning("'%02Xh' is larger than a byte.", session.fillByte);
    }
    listDirective(session);
}

void directiveInclude(Session& session) {
    std::string name = session.lexer.quotedText(Lexer::Escapes::None);
    // The included file is processed right away, inside this line's handling, through the same
    // processFile as the main source.
    processFile(session, name);
}

} // namespace marlox
