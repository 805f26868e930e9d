// Data directives: DB, DW and DWL through the common emitter, DS and DSU stored at the code counter.
#include "assembler/expression.h"
#include "assembler/handlers.h"
#include "assembler/session.h"

namespace marlox {

void directiveDataBytes(Session& session, int size, bool lowByteFirst) {
    Lexer& lexer = session.lexer;
    Cursor& line = session.source.line;
    // xpageMode is held at 2 while the items are evaluated and emitted, and restored afterwards.
    // The line label's value is saved too, so the label keeps the address it had before the first
    // item.
    const int savedMode = session.xpageMode;
    session.xpageMode = 2;
    Label* label = session.lineLabel;
    const std::int32_t labelValue = label ? label->value : 0;
    while (!line.atEnd()) {
        std::size_t before = line.pos;
        Evaluation result = evaluate(session);
        lexer.optionalPunctuation(',');
        const std::int32_t value = result.value;
        // Pass 1 only advances the image by the item size, so the labels that follow get the same
        // addresses pass 2 emits at.
        if (session.pass == 1) {
            session.image.advance(size);
        } else if (size == 1) {
            // Values from -128 to 255 pass silently; otherwise the masked low byte is still
            // emitted, so 300 gives 2Ch with a warning.
            if (value > 255 || value < -128) {
                session.diagnostics.suppressibleWarning("'%02Xh' is larger than a byte.", value);
            }
            emitInstruction(session, value & 0xFF, -1, 1, 0);
        } else {
            if (value > 65535 || value < -32768) {
                session.diagnostics.suppressibleWarning("'%02Xh' is larger than a word (16bits)", value);
            }
            // The word is split into two bytes: with lowByteFirst, 1234h is emitted as 34h 12h,
            // otherwise as 12h 34h.
            const int high = (value >> 8) & 0xFF;
            const int low = value & 0xFF;
            emitInstruction(session, lowByteFirst ? low : high, lowByteFirst ? high : low, 2, 0);
        }
        if (session.pass == 2) {
            session.lineTextCleared = true;
        }
        // A stray "]" stops the evaluator without being consumed; step over it.
        if (line.pos == before) {
            ++line.pos;
        }
    }
    session.xpageMode = savedMode;
    if (label) {
        label->value = labelValue;
    }
}

void directiveText(Session& session, bool unicode) {
    CodeImage& image = session.image;
    Diagnostics& diagnostics = session.diagnostics;
    if (session.pass == 2 && session.segment == Segment::Data) {
        diagnostics.warning("Invalid instruction in DSEG, using last known CSEG");
    }
    std::string text = session.lexer.quotedText(Lexer::Escapes::Literal);
    std::vector<int> bytes;
    // Each character becomes one byte, and with unicode a 0 byte follows each one, so "AB" gives
    // four bytes.
    for (char c : text) {
        bytes.push_back(static_cast<unsigned char>(c));
        if (unicode) {
            bytes.push_back(0);
        }
    }
    const int start = image.PC;
    if (session.pass == 2) {
        Listing& listing = *session.listing;
        std::string shown = session.listText();
        const std::size_t count = text.size();
        const int first = count > 0 ? static_cast<unsigned char>(text[0]) : 0;
        if (!unicode) {
            // The first listing line shows the address and the first two characters. The remaining
            // characters follow on continuation rows of 25 bytes, or of 13 character-and-zero
            // pairs for unicode.
            if (count >= 2) {
                listing.printf("%04X %02X %02X ...  %s", start, first, static_cast<unsigned char>(text[1]),
                               shown.c_str());
            } else {
                listing.printf("%04X %02X         %s", start, first, shown.c_str());
            }
            for (std::size_t i = 2; i < count; ++i) {
                if ((i - 2) % 25 == 0) {
                    listing.write("\n     ");
                }
                listing.printf("%02X ", static_cast<unsigned char>(text[i]));
            }
        } else {
            if (count >= 2) {
                listing.printf("%04X %02X 00 ...  %s", start, first, shown.c_str());
            } else {
                listing.printf("%04X %02X 00        %s", start, first, shown.c_str());
            }
            for (std::size_t i = 1; i < count; ++i) {
                if ((i - 1) % 13 == 0) {
                    listing.write("\n     ");
                }
                listing.printf("%02X 00 ", static_cast<unsigned char>(text[i]));
            }
        }
        listing.write("\n");
        // Each byte's address is checked against the maxPC that pass 1 left, before storing; a
        // failed check ends the run through fatal.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const int address = start + static_cast<int>(i);
            if (unicode ? address >= image.maxPC : address > image.maxPC) {
                diagnostics.fatal("PC > maxPC from first pass (%X>%X); Cannot continue; Check previous "
                                  "warnings/errors.",
                                  address, image.maxPC);
            }
            image.storeAt(address, bytes[i]);
        }
    }
    // PC advances by the byte count in both passes, so pass 1 addresses match pass 2; empty text
    // leaves PC unchanged.
    image.PC = start + static_cast<int>(bytes.size());
}

} // namespace marlox
