#pragma once
// The listing file writer: formatted lines for instructions, data, directives, EQU values, comments and
// inserted page-end instructions, in the exact layouts the debugger's listing view parses.
#include <memory>
#include <string>
#include <string_view>

#include "assembler/file_system.h"

namespace marlox {

class Listing {
public:
    explicit Listing(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}

    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void write(std::string_view text) { file_->write(text); }
    bool close() { return file_->close(); }
    bool commit() { return file_->commit(); }
    std::string failure() const { return file_->failure(); }

    void instruction(int address, int opcode, int operand, bool twoBytes, int cycles, std::string_view text);
    void insertedPageInstruction(int address, int opcode, int tabWidth, const char* word);
    void directive(int location, bool dataSegment, std::string_view text);
    void equ(int value, std::string_view text);
    void comment(std::string_view text);

private:
    std::unique_ptr<OutputFile> file_;
    // The line being formatted, kept to spare an allocation per line.
    std::string line_;
};

} // namespace marlox
