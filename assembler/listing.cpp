#include "assembler/listing.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace marlox {

void Listing::printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        file_->write(std::string_view(buffer, static_cast<std::size_t>(length)));
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    file_->write(std::string_view(large.data(), static_cast<std::size_t>(length)));
}

void Listing::instruction(int address, int opcode, int operand, bool twoBytes, int cycles,
                          std::string_view text) {
    std::string line(text);
    if (twoBytes)
        printf("%04X %02X %02X [%02d] %s\n", address, opcode & 0xFF, operand & 0xFF, cycles, line.c_str());
    else
        printf("%04X %02X    [%02d] %s\n", address, opcode & 0xFF, cycles, line.c_str());
}

void Listing::insertedPageInstruction(int address, int opcode, int tabWidth, const char* word) {
    printf("%04X %02X    [%02d]", address, opcode, 4);
    // Tab widths beyond a line's length are as good as a line's length here.
    const int blanks = (tabWidth < 1 ? 1 : tabWidth > 255 ? 255 : tabWidth) + 1;
    write(std::string(static_cast<std::size_t>(blanks), ' '));
    write(word);
    write("\n");
}

void Listing::directive(int location, bool dataSegment, std::string_view text) {
    std::string line(text);
    printf("%04X%c           %s\n", location, dataSegment ? '+' : ' ', line.c_str());
}

void Listing::equ(int value, std::string_view text) {
    std::string line(text);
    printf("%04X=           %s\n", value & 0xFFFF, line.c_str());
}

void Listing::comment(std::string_view text) {
    write("                ");
    write(text);
    write("\n");
}

} // namespace marlox
