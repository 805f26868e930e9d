/*
 * Writes listing lines to the OutputFile it owns. The per-statement layouts (instruction,
 * directive, equ, comment) are built by hand in the reused line_ buffer with appendHex. printf
 * handles every other layout and the cycle counts that two hand-written digits cannot show.
 * insertedPageInstruction mixes both, a printf prefix followed by plain writes.
 */
#include "assembler/listing.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace marlox {

void Listing::printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length needed; a result that does not fit in the stack buffer is
    // formatted a second time into a heap buffer one byte larger.
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A negative length is a formatting failure, and then nothing is written.
    if (length < 0) {
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        file_->write(std::string_view(buffer, static_cast<std::size_t>(length)));
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    // The argument list was used up by the first call, so it has to be started again.
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    file_->write(std::string_view(large.data(), static_cast<std::size_t>(length)));
}

namespace {

// As printf's "%0*X": at least the width, more digits when the value needs them.
void appendHex(std::string& out, unsigned value, int width) {
    char digits[8];
    int count = 0;
    // A do-while, so the value 0 still yields one digit. Example: 3Fh at width 4 gives "003F".
    // Eight digits hold any 32-bit unsigned value.
    do {
        digits[count++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = count; i < width; ++i) {
        out.push_back('0');
    }
    while (count > 0) {
        out.push_back(digits[--count]);
    }
}

// The listing text as "%s" would print it: up to a NUL byte.
std::string_view cText(std::string_view text) {
    std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

} // namespace

void Listing::instruction(int address, int opcode, int operand, bool twoBytes, int cycles,
                          std::string_view text) {
    // Counts outside 0-99 go through "%02d", which prints -1 as "-1" and 100 as "100". The text is
    // copied to a std::string so "%s" stops at its first NUL, as cText does on the fast path.
    if (cycles < 0 || cycles > 99) {
        std::string line(text);
        if (twoBytes) {
            printf("%04X %02X %02X [%02d] %s\n", address, opcode & 0xFF, operand & 0xFF, cycles,
                   line.c_str());
        } else {
            printf("%04X %02X    [%02d] %s\n", address, opcode & 0xFF, cycles, line.c_str());
        }
        return;
    }
    // The common line is formatted by hand: it is written once per statement of a long source.
    line_.clear();
    appendHex(line_, static_cast<unsigned>(address), 4);
    line_.push_back(' ');
    appendHex(line_, static_cast<unsigned>(opcode & 0xFF), 2);
    line_.push_back(' ');
    // A one-byte instruction gets two blanks in place of the operand so that the bracket column
    // lines up. Example: 0012h, 5Ah, 03h, 7 cycles gives "0012 5A 03 [07] text".
    if (twoBytes) {
        appendHex(line_, static_cast<unsigned>(operand & 0xFF), 2);
    } else {
        line_.append("  ");
    }
    line_.append(" [");
    line_.push_back(static_cast<char>('0' + cycles / 10));
    line_.push_back(static_cast<char>('0' + cycles % 10));
    line_.append("] ");
    line_.append(cText(text));
    line_.push_back('\n');
    file_->write(line_);
}

void Listing::insertedPageInstruction(int address, int opcode, int tabWidth, const char* word) {
    // The cycle count is always 4 here, and the opcode is printed unmasked.
    printf("%04X %02X    [%02d]", address, opcode, 4);
    // Tab widths beyond a line's length are as good as a line's length here.
    const int blanks = (tabWidth < 1 ? 1 : tabWidth > 255 ? 255 : tabWidth) + 1;
    write(std::string(static_cast<std::size_t>(blanks), ' '));
    write(word);
    write("\n");
}

void Listing::directive(int location, bool dataSegment, std::string_view text) {
    line_.clear();
    appendHex(line_, static_cast<unsigned>(location), 4);
    // '+' after the location marks the data segment; eleven blanks then stand where the opcode and
    // cycle columns would be.
    line_.push_back(dataSegment ? '+' : ' ');
    line_.append("           ");
    line_.append(cText(text));
    line_.push_back('\n');
    file_->write(line_);
}

void Listing::equ(int value, std::string_view text) {
    line_.clear();
    // The value is masked to 16 bits and followed by '=' in place of the segment mark.
    appendHex(line_, static_cast<unsigned>(value & 0xFFFF), 4);
    line_.append("=           ");
    line_.append(cText(text));
    line_.push_back('\n');
    file_->write(line_);
}

void Listing::comment(std::string_view text) {
    // A 16-column indent; unlike the other layouts, this text is not cut at a NUL.
    line_.assign(16, ' ');
    line_.append(text);
    line_.push_back('\n');
    file_->write(line_);
}

} // namespace marlox
