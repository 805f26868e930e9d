// The instruction encoder: the mnemonic table (matching order, delimiter mode, form, opcodes, cycles),
// the operand forms and checks of each group, and the common emitter with the page-end rule.
#include "assembler/expression.h"
#include "assembler/handlers.h"
#include "assembler/session.h"

namespace marlox {
namespace {

// Picks which Encoder routine parses the operands of a mnemonic; the comments give the operand
// shapes each form accepts.
enum class Form {
    None,       // HALT, XPAGE, NOP, RET, RETI, DI, EI
    Arithmetic, // ADD ... CMP: A,expr / A,[expr] / A,[X+expr]
    Logic,      // OR, AND, XOR: arithmetic form or a memory destination
    Move,
    IncDec,
    IoPort,    // IORD, IOWR
    IoIndexed, // IOWX
    PushPop,
    Swap,
    Ipret,
    Accumulator, // CPL, ASL, ASR, RLC, RRC
    Jump,
    Call,
};

// One table row; assembleInstruction() tries rows in table order and encodes with the first one
// that matches.
struct Mnemonic {
    std::string_view word;
    Delimiter mode;
    Form form;
    // For Arithmetic the immediate, [expr] and [X+expr] forms use opcode, opcode+1 and opcode+2,
    // so add gives 0x01, 0x02 and 0x03. Jump and Call put bits 8 to 11 of the target in the low
    // nibble.
    int opcode;    // base opcode; for the address forms the high nibble
    // arithmetic() indexes these by operand form (0 immediate, 1 [expr], 2 [X+expr]); the other
    // routines read only cycles[0] or use literal counts.
    int cycles[3]; // per operand form
    bool familyBOnly;
    // The indexed form adds 1, so OR [X+expr],A encodes as 0x34.
    int memoryOpcode; // Logic: the [expr],A opcode
};

constexpr Mnemonic kMnemonics[] = {
    {"halt", Delimiter::None, Form::None, 0x00, {7}, false, 0},
    {"add", Delimiter::Required, Form::Arithmetic, 0x01, {4, 6, 7}, false, 0},
    {"adc", Delimiter::Required, Form::Arithmetic, 0x04, {4, 6, 7}, false, 0},
    {"sub", Delimiter::Required, Form::Arithmetic, 0x07, {4, 6, 7}, false, 0},
    {"sbb", Delimiter::Required, Form::Arithmetic, 0x0A, {4, 6, 7}, false, 0},
    {"or", Delimiter::Required, Form::Logic, 0x0D, {4, 6, 7}, false, 0x33},
    {"and", Delimiter::Required, Form::Logic, 0x10, {4, 6, 7}, false, 0x35},
    {"xor", Delimiter::Required, Form::Logic, 0x13, {4, 6, 7}, false, 0x37},
    {"cmp", Delimiter::Required, Form::Arithmetic, 0x16, {5, 7, 8}, false, 0},
    {"mov", Delimiter::Required, Form::Move, 0x19, {4, 5, 6}, false, 0},
    {"xpage", Delimiter::None, Form::None, 0x1F, {4}, false, 0},
    {"nop", Delimiter::None, Form::None, 0x20, {4}, false, 0},
    {"inc", Delimiter::Required, Form::IncDec, 0x21, {4, 7, 8}, false, 0},
    {"dec", Delimiter::Required, Form::IncDec, 0x25, {4, 7, 8}, false, 0},
    {"iord", Delimiter::Required, Form::IoPort, 0x29, {5}, false, 0},
    {"iowr", Delimiter::Required, Form::IoPort, 0x2A, {5}, false, 0},
    {"pop", Delimiter::Required, Form::PushPop, 0x2B, {4}, false, 0},
    {"push", Delimiter::Required, Form::PushPop, 0x2D, {5}, false, 0},
    {"swap", Delimiter::Required, Form::Swap, 0x2F, {5}, false, 0},
    {"ipret", Delimiter::Required, Form::Ipret, 0x1E, {13}, false, 0},
    {"iowx", Delimiter::None, Form::IoIndexed, 0x39, {6}, false, 0},
    {"cpl", Delimiter::None, Form::Accumulator, 0x3A, {4}, false, 0},
    {"asl", Delimiter::None, Form::Accumulator, 0x3B, {4}, false, 0},
    {"asr", Delimiter::None, Form::Accumulator, 0x3C, {4}, false, 0},
    {"rlc", Delimiter::None, Form::Accumulator, 0x3D, {4}, false, 0},
    {"rrc", Delimiter::None, Form::Accumulator, 0x3E, {4}, false, 0},
    {"reti", Delimiter::None, Form::None, 0x73, {8}, true, 0},
    {"di", Delimiter::None, Form::None, 0x70, {4}, true, 0},
    {"ei", Delimiter::None, Form::None, 0x72, {4}, true, 0},
    {"ret", Delimiter::None, Form::None, 0x3F, {8}, false, 0},
    {"jmp", Delimiter::Required, Form::Jump, 0x80, {5}, false, 0},
    {"call", Delimiter::Required, Form::Call, 0x90, {10}, false, 0},
    {"jz", Delimiter::Required, Form::Jump, 0xA0, {5}, false, 0},
    {"jnz", Delimiter::Required, Form::Jump, 0xB0, {5}, false, 0},
    {"jc", Delimiter::Required, Form::Jump, 0xC0, {5}, false, 0},
    {"jnc", Delimiter::Required, Form::Jump, 0xD0, {5}, false, 0},
    {"jacc", Delimiter::Required, Form::Jump, 0xE0, {7}, false, 0},
    {"index", Delimiter::Required, Form::Jump, 0xF0, {14}, false, 0},
};

// Encodes one statement whose mnemonic has already been matched. Each routine reads the operands
// from the lexer, reports problems and ends with exactly one emit().
class Encoder {
public:
    // Every error path still emits an instruction of some size, so pass 1 and pass 2 move PC alike
    // and the maxPC checks in emitInstruction() hold.
    Encoder(Session& session, const Mnemonic& mnemonic)
        : session_(session), lexer_(session.lexer), diagnostics_(session.diagnostics), mnemonic_(mnemonic) {}

    void run();

private:
    // True when text other than a comment or the line end remains after the operands.
    bool trailing() { return !lexer_.atCommentOrEnd(); }
    void checkTrailing(const char* message) {
        if (trailing()) {
            diagnostics_.warning("%s", message);
        }
    }
    // Only an error is reported; the instruction is still emitted.
    void familyB() {
        if (!session_.product->familyB()) {
            diagnostics_.error("Illegal instruction for this CPU");
        }
    }
    void emit(int opcode, int operand, int size, int cycles) {
        emitInstruction(session_, opcode, operand, size, cycles);
    }
    int immediate();
    int ramAddress(); // the expression and the closing bracket
    int ioAddress(std::int32_t value);

    void arithmetic(int base, const int* cycles, const char* tooMany);
    void move();
    void incDec();
    void ioPort();
    void ioIndexed();
    void pushPop();
    void swap();
    void address();

    Session& session_;
    Lexer& lexer_;
    Diagnostics& diagnostics_;
    const Mnemonic& mnemonic_;
};

// Values of 256 and above draw a suppressible warning; negative values pass silently and are
// masked, so -1 gives 0xFF and 300 gives 0x2C with a warning.
int Encoder::immediate() {
    std::int32_t value = evaluate(session_).value;
    if (value >= 256) {
        diagnostics_.suppressibleWarning("Data out of range, '%d' >= '%d'", value, 256);
    }
    return value & 0xFF;
}

// The caller has already consumed '['; this reads the expression and the closing bracket. Values
// from -256 to -1 fold into 0 to 255 before the existence check, so -2 checks and returns 0xFE.
int Encoder::ramAddress() {
    std::int32_t value = evaluate(session_).value;
    if (value >= -256 && value <= -1) {
        value &= 0xFF;
    }
    lexer_.requiredPunctuation(']');
    if (!session_.product->ramAddressExists(value)) {
        diagnostics_.suppressibleWarning("Nonexistent RAM address, '%02Xh'", value);
    }
    return value & 0xFF;
}

// Folds -256 to -1 into a byte like ramAddress() does. Values of 256 and above warn; values below
// -256 are masked without a warning.
int Encoder::ioAddress(std::int32_t value) {
    if (value >= -256 && value <= -1) {
        value &= 0xFF;
    }
    if (value >= 256) {
        diagnostics_.suppressibleWarning("IO address out of range, '%02Xh' >= '%02Xh'", value, 0x100);
    }
    return value & 0xFF;
}

// The immediate form is the default; a '[' selects the [expr] or the [X+expr] opcode and cycle
// count. The result is always two bytes.
void Encoder::arithmetic(int base, const int* cycles, const char* tooMany) {
    int opcode = base;
    int cycleCount = cycles[0];
    int operand = 0;
    if (lexer_.optionalPunctuation('[')) {
        if (lexer_.matchPair('x', '+')) {
            opcode = base + 2;
            cycleCount = cycles[2];
        } else {
            opcode = base + 1;
            cycleCount = cycles[1];
        }
        operand = ramAddress();
    } else {
        operand = immediate();
    }
    lexer_.skipBlanks();
    checkTrailing(tooMany);
    emit(opcode, operand, 2, cycleCount);
}

// Tried in order: X,[expr] (0x1D), X,A (0x41), X,immediate (0x1C), then [expr],A (0x31) or
// [X+expr],A and [X],A (0x32), then A,X (0x40), A,... through arithmetic() at 0x19 to 0x1B, and
// PSP,A (0x60).
void Encoder::move() {
    static const char* const kTooMany = "Too many operands for a MOV instruction";
    Cursor& line = session_.source.line;
    if (lexer_.matchPair('x', ',')) {
        if (lexer_.optionalPunctuation('[')) {
            if (lexer_.matchPair('x', '+')) {
                // Still emits one byte (0x00) so the PC stays in step across passes.
                diagnostics_.warning("Illegal instruction MOV X,[X+expr]");
                emit(0x00, -1, 1, 5);
                return;
            }
            int operand = ramAddress();
            checkTrailing(kTooMany);
            emit(0x1D, operand, 2, 5);
            return;
        }
        if (lexer_.matchWordAlone("a")) {
            familyB();
            checkTrailing(kTooMany);
            emit(0x41, -1, 1, 4);
            return;
        }
        int operand = immediate();
        checkTrailing(kTooMany);
        emit(0x1C, operand, 2, 4);
        return;
    }
    if (lexer_.optionalPunctuation('[')) {
        int opcode = 0x31;
        int cycles = 5;
        int operand = 0;
        if (lexer_.matchPair('x', '+')) {
            opcode = 0x32;
            cycles = 6;
            operand = ramAddress();
        } else if (lexer_.matchPair('x', ']')) {
            opcode = 0x32;
            cycles = 6;
        } else {
            operand = ramAddress();
        }
        if (!lexer_.matchPair(',', 'a')) {
            diagnostics_.warning("',a' Expected as second operand.");
        }
        checkTrailing(kTooMany);
        emit(opcode, operand, 2, cycles);
        return;
    }
    if (lexer_.matchPair('a', ',')) {
        if (lexer_.matchWordAlone("x")) {
            familyB();
            checkTrailing(kTooMany);
            emit(0x40, -1, 1, 4);
            return;
        }
        arithmetic(0x19, mnemonic_.cycles, kTooMany);
        return;
    }
    std::size_t start = line.pos;
    if (lexer_.matchKeyword("psp", Delimiter::None) && lexer_.matchPair(',', 'a')) {
        familyB();
        checkTrailing(kTooMany);
        emit(0x60, -1, 1, 4);
        return;
    }
    // Puts the scan back, so text consumed by a partial PSP match is not lost before the error.
    line.pos = start;
    diagnostics_.error("Illegal instruction for all CPUs");
    emit(0x00, -1, 1, 0);
}

// For inc (0x21), A gives 0x21, X gives 0x22, [expr] 0x23 and [X+expr] 0x24; dec follows the same
// layout from 0x25.
void Encoder::incDec() {
    const int base = mnemonic_.opcode;
    if (lexer_.matchLetter('a')) {
        checkTrailing("Too many operands for 'INC/DEC a' instruction.");
        emit(base, -1, 1, 4);
    } else if (lexer_.matchLetter('x')) {
        checkTrailing("Too many operands for 'INC/DEC x' instruction.");
        emit(base + 1, -1, 1, 4);
    } else if (lexer_.optionalPunctuation('[')) {
        bool indexed = lexer_.matchPair('x', '+');
        int operand = ramAddress();
        checkTrailing("Too many operands for 'INC/DEC []' instruction.");
        emit(indexed ? base + 3 : base + 2, operand, 2, indexed ? 8 : 7);
    } else {
        if (trailing()) {
            diagnostics_.error("Illegal operands for 'INC/DEC'");
        } else {
            diagnostics_.error("Missing operand for 'INC/DEC'");
        }
        // A missing or bad operand still takes the single-byte A form.
        emit(base, -1, 1, 4);
    }
}

// A bracketed port only warns; the closing bracket is optional here, unlike in ioIndexed().
void Encoder::ioPort() {
    int operand;
    if (lexer_.optionalPunctuation('[')) {
        diagnostics_.warning("Illegal operand for IO read or write.");
        operand = ioAddress(evaluate(session_).value);
        lexer_.optionalPunctuation(']');
    } else {
        operand = ioAddress(evaluate(session_).value);
    }
    checkTrailing("Too many operands for 'IO' instruction.");
    emit(mnemonic_.opcode, operand, 2, 5);
}

void Encoder::ioIndexed() {
    int operand;
    if (lexer_.optionalPunctuation('[')) {
        if (!lexer_.matchPair('x', '+')) {
            diagnostics_.warning("IOWX expects 'x +' within square brackets.");
        }
        operand = ioAddress(evaluate(session_).value);
        lexer_.requiredPunctuation(']');
    } else {
        operand = ioAddress(evaluate(session_).value);
    }
    checkTrailing("Too many operands for 'IO' instruction.");
    emit(0x39, operand, 2, 6);
}

// A uses the base opcode and X uses base+1: pop 0x2B and 0x2C, push 0x2D and 0x2E.
void Encoder::pushPop() {
    const int base = mnemonic_.opcode;
    const int cycles = mnemonic_.cycles[0];
    if (lexer_.matchLetter('a')) {
        checkTrailing("Too many operands for 'PUSH/POP a' instruction.");
        emit(base, -1, 1, cycles);
    } else if (lexer_.matchLetter('x')) {
        checkTrailing("Too many operands for 'PUSH/POP x' instruction.");
        emit(base + 1, -1, 1, cycles);
    } else {
        if (trailing()) {
            diagnostics_.error("Illegal operand for 'PUSH/POP'");
        } else {
            diagnostics_.error("Missing operand for 'PUSH/POP'");
        }
        emit(base, -1, 1, cycles);
    }
}

// A,X gives 0x2F, A,DSP 0x30, and A,PSP 0x60 on family B only; unmatched operands emit a one-byte
// 0x00.
void Encoder::swap() {
    int opcode;
    if (lexer_.matchWordCharWord("a", ',', "x")) {
        opcode = 0x2F;
    } else if (lexer_.matchWordCharWord("a", ',', "dsp")) {
        opcode = 0x30;
    } else if (lexer_.matchWordCharWord("a", ',', "psp")) {
        familyB();
        opcode = 0x60;
    } else {
        if (trailing()) {
            diagnostics_.error("Illegal operand for 'SWAP'");
        } else {
            diagnostics_.error("Missing operands for 'SWAP'");
        }
        emit(0x00, -1, 1, 5);
        return;
    }
    checkTrailing("Too many operands for 'SWAP' instruction.");
    emit(opcode, -1, 1, 5);
}

// The opcode is the table's high nibble OR bits 8 to 11 of the target, and the operand is the low
// byte, so JMP 0x123 gives 0x81 0x23.
void Encoder::address() {
    const std::int32_t target = evaluate(session_).value;
    const int location = session_.image.PC;
    const int romSize = session_.image.romSize;
    int high = mnemonic_.opcode;
    // The range check applies only when rangeEnforcement is set. For jumps it is tested first, so
    // an out-of-range target skips the 4K block checks.
    const bool outOfRange = session_.rangeEnforcement && target >= romSize;
    if (mnemonic_.form == Form::Jump) {
        if (outOfRange) {
            diagnostics_.suppressibleWarning("Operand address out of range, '%04Xh' >= %04Xh", target,
                                             romSize);
        } else if (location >= 0x1000 && target < 0x1000) {
            diagnostics_.error("Jumps and Indexing from upper 4K block to lower 4K block are illegal");
        } else if (location < 0x1000 && target >= 0x1000) {
            diagnostics_.error("Jumps and Indexing from lower 4K block to upper 4K block are illegal");
        }
    } else {
        if (outOfRange) {
            diagnostics_.suppressibleWarning("Operand address out of range, '%04Xh' >= %04Xb", target,
                                             romSize);
        }
        // On family B, a call may go from the lower block to the upper one but not back down. A
        // target at or above 0x1000 switches the high nibble to 0x50, so CALL 0x1234 gives 0x52
        // 0x34. Other CPUs get no block check.
        if (session_.product->familyB()) {
            if (location >= 0x1000 && target < 0x1000) {
                diagnostics_.error("Calls to lower 4K block from upper 4K block are illegal");
            } else if (target >= 0x1000) {
                high = 0x50;
            }
        }
    }
    if (trailing()) {
        diagnostics_.suppressibleWarning("Too many operands for an address instruction.");
    }
    emit(high | ((target >> 8) & 0x0F), target & 0xFF, 2, mnemonic_.cycles[0]);
}

void Encoder::run() {
    switch (mnemonic_.form) {
    case Form::None:
        if (mnemonic_.familyBOnly) {
            familyB();
        }
        checkTrailing("No operands allowed for instruction.");
        emit(mnemonic_.opcode, -1, 1, mnemonic_.cycles[0]);
        break;
    case Form::Arithmetic:
    case Form::Logic:
        // Logic mnemonics also accept a memory destination, [expr],A or [X+expr],A, tried before
        // the A,... form.
        if (mnemonic_.form == Form::Logic && lexer_.optionalPunctuation('[')) {
            bool indexed = lexer_.matchPair('x', '+');
            int operand = ramAddress();
            if (!lexer_.matchPair(',', 'a')) {
                diagnostics_.warning("',a' Expected as second operand.");
            }
            checkTrailing("Too many operands for 'LOGIC' instruction.");
            emit(mnemonic_.memoryOpcode + (indexed ? 1 : 0), operand, 2, indexed ? 8 : 7);
            break;
        }
        if (!lexer_.matchPair('a', ',')) {
            if (trailing()) {
                diagnostics_.error("Illegal operands for instruction");
            } else {
                diagnostics_.error("Missing operand for instruction");
            }
            // A placeholder two-byte instruction, so the size matches a valid one.
            emit(mnemonic_.opcode, 0, 2, 5);
            break;
        }
        arithmetic(mnemonic_.opcode, mnemonic_.cycles, "Too many operands");
        break;
    case Form::Move:
        move();
        break;
    case Form::IncDec:
        incDec();
        break;
    case Form::IoPort:
        ioPort();
        break;
    case Form::IoIndexed:
        ioIndexed();
        break;
    case Form::PushPop:
        pushPop();
        break;
    case Form::Swap:
        swap();
        break;
    case Form::Ipret: {
        if (!session_.product->familyA()) {
            diagnostics_.error("Illegal instruction for this product");
        }
        int operand = ioAddress(evaluate(session_).value);
        checkTrailing("Too many operands for 'IPRET' instruction.");
        emit(0x1E, operand, 2, 13);
        break;
    }
    // An explicit A operand is allowed and consumed, but not required.
    case Form::Accumulator:
        lexer_.matchLetter('a');
        checkTrailing("Too many operands for instruction.");
        emit(mnemonic_.opcode, -1, 1, 4);
        break;
    case Form::Jump:
    case Form::Call:
        address();
        break;
    }
}

// Pass 1 only reserves the byte. Pass 2 lists it, stops on a PC past pass 1's maxPC, then stores
// the byte.
void insertPageInstruction(Session& session, int opcode, const char* word) {
    CodeImage& image = session.image;
    if (session.pass == 1) {
        image.advance();
        return;
    }
    session.listing->insertedPageInstruction(image.PC, opcode, session.tabWidth, word);
    if (image.PC > image.maxPC) {
        session.diagnostics.fatal(
            "PC > maxPC from first pass (%X>%X); Cannot continue; Check previous warnings/errors.", image.PC,
            image.maxPC);
    }
    image.store(opcode);
}

} // namespace

// Returns true once a mnemonic matches, even when its operands drew errors.
bool assembleInstruction(Session& session) {
    // Only mnemonics that start with the statement's first letter can match; the rest are not tried.
    const char first = foldCase(session.source.line.peek());
    for (const Mnemonic& mnemonic : kMnemonics) {
        // Table words are lowercase, so the first letter is compared after foldCase().
        if (mnemonic.word.front() == first && session.lexer.matchKeyword(mnemonic.word, mnemonic.mode)) {
            Encoder(session, mnemonic).run();
            return true;
        }
    }
    return false;
}

// Applies the page rule, binds the line's label, then either advances PC (pass 1) or lists and
// stores the bytes (pass 2).
void emitInstruction(Session& session, int opcode, int operand, int size, int cycles) {
    CodeImage& image = session.image;
    Diagnostics& diagnostics = session.diagnostics;
    // An instruction at the last byte of a 256-byte page: in mode 1 an XPAGE fills that byte, so
    // at PC 0x1FF the XPAGE goes to 0x1FF and the instruction to 0x200. Mode 0 only warns, in pass
    // 2; other modes do nothing.
    if ((image.PC & 0xFF) == 0xFF) {
        if (session.xpageMode == 1) {
            insertPageInstruction(session, 0x1F, "XPAGE");
        } else if (session.xpageMode == 0 && session.pass == 2) {
            if (size == 2) {
                diagnostics.warning(
                    "Following instruction crosses page boundary. WILL NOT EXECUTE CORRECTLY!");
            } else {
                diagnostics.suppressibleWarning("Page crossing detected and XPAGEOFF enabled.");
            }
        }
    }
    // A two-byte instruction at offset 0xFE would straddle the page, so mode 1 inserts NOP at 0xFE
    // and XPAGE at 0xFF. After the first rule's insertion the offset is 0x00, so both rules never
    // fire for one instruction.
    if (size == 2 && (image.PC & 0xFF) == 0xFE) {
        if (session.xpageMode == 1) {
            insertPageInstruction(session, 0x20, "NOP");
            insertPageInstruction(session, 0x1F, "XPAGE");
        } else if (session.xpageMode == 0 && session.pass == 2) {
            diagnostics.suppressibleWarning("Page crossing detected and XPAGEOFF enabled.");
        }
    }
    // Set after any inserted bytes, so the label addresses the instruction itself rather than the
    // padding.
    if (session.lineLabel) {
        session.lineLabel->value = image.PC;
    }
    if (session.segment == Segment::Data && session.pass == 2) {
        diagnostics.warning("Invalid instruction in DSEG, using last known CSEG");
    }
    if (session.pass == 1) {
        image.advance(size);
        return;
    }
    session.listing->instruction(image.PC, opcode, operand, size == 2, cycles, session.listText());
    // A two-byte instruction at maxPC - 1 still fits, but at maxPC its second byte would land past
    // what pass 1 measured; with maxPC 0x10, PC 0x10 is fatal.
    if (size == 2 && image.PC >= image.maxPC) {
        diagnostics.fatal(
            "PC >= maxPC from first pass (%X>=%X); Cannot continue; Check previous warnings/errors.",
            image.PC, image.maxPC);
    }
    if (size == 1 && image.PC > image.maxPC) {
        diagnostics.fatal(
            "PC > maxPC from first pass (%X>%X); Cannot continue; Check previous warnings/errors.", image.PC,
            image.maxPC);
    }
    image.store(opcode);
    if (size == 2) {
        image.store(operand);
    }
}

} // namespace marlox
