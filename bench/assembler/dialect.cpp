/*
 * Turns one generated Plan into assembly source for each of four assemblers and measures how much
 * code that source makes. render writes a dialect's header, then every macro definition with its
 * parameter placeholders respelled, then the plan's statements, then the footer. Meanwhile a
 * CodeCounter follows the same statements to track the code address, using the dialect's
 * instruction sizes and, where given, its placement and origin rules. The result carries the line
 * count, the final address as the code size, and an error text when that size exceeds the
 * dialect's ROM. make_dialects supplies the four dialects.
 */
#include "bench/assembler/dialect.h"

#include <sstream>

namespace assembler_bench {

namespace {

// The separator goes only between words; an empty list gives an empty string.
std::string join(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < words.size(); ++index) {
        if (index > 0)
            text += separator;
        text += words[index];
    }
    return text;
}

std::string trailing(const Statement& statement) {
    // Only constants use it; an empty comment adds nothing.
    return statement.comment.empty() ? std::string() : "\t; " + statement.comment;
}

// marlox for a family B product with 8160 bytes of ROM; instructions never start in the last byte of a
// 256-byte page, so the assembler fills page ends with NOP and XPAGE bytes.
class MarloxDialect final : public Dialect {
public:
    std::string_view name() const override { return "marlox"; }
    std::string_view file_name() const override { return "bench.asm"; }
    int rom_size() const override { return 8160; }
    // inc, nop and ret take one byte; every other operation takes two.
    int size(Operation operation) const override {
        switch (operation) {
        case Operation::increment:
        case Operation::no_operation:
        case Operation::ret:
            return 1;
        default:
            return 2;
        }
    }
    // Returns where the instruction starts; the counter adds the size itself. A 2-byte instruction
    // at 510 (510 % 256 = 254) moves to 512 and leaves the counter at 514. Any instruction at 255
    // moves to 256, while a 1-byte one at 254 stays there.
    int placement(int address, int instruction_size) const override {
        if (address % 256 == 255)
            return address + 1;
        if (instruction_size == 2 && address % 256 == 254)
            return address + 2;
        return address;
    }
    // An origin jumps straight to the requested address, whatever the current one.
    int origin(int, int requested) const override { return requested; }
    void header(std::ostream& out) const override {
        out << "; Assembler benchmark source for marlox\n\tcpu\t89603\n\torg\t0\n";
    }
    void footer(std::ostream&) const override {}
    // The address argument goes unused; origin lines print the statement's own address instead.
    void statement(std::ostream& out, const Statement& statement, int) const override {
        const std::string& text = statement.expression.text;
        switch (statement.kind) {
        case StatementKind::blank:
            out << "\n";
            break;
        case StatementKind::comment:
            out << "; " << statement.comment << "\n";
            break;
        case StatementKind::constant:
            out << statement.name << ":\tequ\t" << text << trailing(statement) << "\n";
            break;
        case StatementKind::label:
            out << statement.name << ":\n";
            break;
        case StatementKind::macro_call:
            out << "\t" << statement.name << "\t" << join(statement.arguments, ", ") << "\n";
            break;
        case StatementKind::if_block:
            out << "\tif\t" << text << "\n";
            break;
        case StatementKind::else_block:
            out << "\telse\n";
            break;
        case StatementKind::end_if:
            out << "\tendif\n";
            break;
        case StatementKind::origin:
            out << "\torg\t" << statement.address << "\n";
            break;
        case StatementKind::instruction:
            switch (statement.operation) {
            case Operation::move_immediate:
                out << "\tmov\ta, " << text << "\n";
                break;
            case Operation::add_immediate:
                out << "\tadd\ta, " << text << "\n";
                break;
            case Operation::and_immediate:
                out << "\tand\ta, " << text << "\n";
                break;
            case Operation::store:
                out << "\tmov\t[" << text << "], a\n";
                break;
            case Operation::increment:
                out << "\tinc\ta\n";
                break;
            case Operation::no_operation:
                out << "\tnop\n";
                break;
            case Operation::jump:
                out << "\tjmp\t" << statement.name << "\n";
                break;
            case Operation::call:
                out << "\tcall\t" << statement.name << "\n";
                break;
            case Operation::ret:
                out << "\tret\n";
                break;
            }
            break;
        }
    }
    void macro_begin(std::ostream& out, const MacroDefinition& macro) const override {
        out << "\tmacro\t" << macro.name << "\t" << join(macro.parameters, ", ") << "\n";
    }
    void macro_end(std::ostream& out) const override { out << "\tendm\n"; }
    // Parameters keep their names, so "{0}" in a macro body becomes the first parameter's name.
    std::string parameter(const MacroDefinition& macro, std::size_t index) const override {
        return macro.parameters[index];
    }
};

// sdas8051 for an 8051 with 64K of code space, one absolute code area.
class Sdas8051Dialect final : public Dialect {
public:
    std::string_view name() const override { return "sdas8051"; }
    std::string_view file_name() const override { return "bench.s"; }
    int rom_size() const override { return 65536; }
    // ljmp and lcall take three bytes here, inc, nop and ret one, the rest two.
    int size(Operation operation) const override {
        switch (operation) {
        case Operation::increment:
        case Operation::no_operation:
        case Operation::ret:
            return 1;
        case Operation::jump:
        case Operation::call:
            return 3;
        default:
            return 2;
        }
    }
    void header(std::ostream& out) const override {
        out << "; Assembler benchmark source for sdas8051\n\t.module\tbench\n\t.area\tCSEG (ABS,CODE)\n"
               "\t.org\t0\n";
    }
    void footer(std::ostream&) const override {}
    void statement(std::ostream& out, const Statement& statement, int address) const override {
        const std::string& text = statement.expression.text;
        switch (statement.kind) {
        case StatementKind::blank:
            out << "\n";
            break;
        case StatementKind::comment:
            out << "; " << statement.comment << "\n";
            break;
        case StatementKind::constant:
            out << statement.name << " = " << text << trailing(statement) << "\n";
            break;
        case StatementKind::label:
            out << statement.name << ":\n";
            break;
        case StatementKind::macro_call:
            out << "\t" << statement.name << "\t" << join(statement.arguments, ", ") << "\n";
            break;
        case StatementKind::if_block:
            out << "\t.if\t" << text << "\n";
            break;
        case StatementKind::else_block:
            out << "\t.else\n";
            break;
        case StatementKind::end_if:
            out << "\t.endif\n";
            break;
        case StatementKind::origin:
            // Prints the address render passes in, which is the counter as it stood before this
            // origin statement was followed.
            out << "\t.org\t" << address << "\n";
            break;
        case StatementKind::instruction:
            switch (statement.operation) {
            case Operation::move_immediate:
                out << "\tmov\ta, #" << text << "\n";
                break;
            case Operation::add_immediate:
                out << "\tadd\ta, #" << text << "\n";
                break;
            case Operation::and_immediate:
                out << "\tanl\ta, #" << text << "\n";
                break;
            case Operation::store:
                out << "\tmov\t" << text << ", a\n";
                break;
            case Operation::increment:
                out << "\tinc\ta\n";
                break;
            case Operation::no_operation:
                out << "\tnop\n";
                break;
            case Operation::jump:
                out << "\tljmp\t" << statement.name << "\n";
                break;
            case Operation::call:
                out << "\tlcall\t" << statement.name << "\n";
                break;
            case Operation::ret:
                out << "\tret\n";
                break;
            }
            break;
        }
    }
    void macro_begin(std::ostream& out, const MacroDefinition& macro) const override {
        out << "\t.macro\t" << macro.name << "\t" << join(macro.parameters, ", ") << "\n";
    }
    void macro_end(std::ostream& out) const override { out << "\t.endm\n"; }
    std::string parameter(const MacroDefinition& macro, std::size_t index) const override {
        return macro.parameters[index];
    }
};

// avra for an ATmega128 (128K of flash); its origins count 16-bit words.
class AvraDialect final : public Dialect {
public:
    std::string_view name() const override { return "avra"; }
    std::string_view file_name() const override { return "bench.asm"; }
    int rom_size() const override { return 131072; }
    // sts takes four bytes; every other operation takes two.
    int size(Operation operation) const override { return operation == Operation::store ? 4 : 2; }
    void header(std::ostream& out) const override {
        out << "; Assembler benchmark source for avra\n.device ATmega128\n.cseg\n.org 0\n";
    }
    void footer(std::ostream&) const override {}
    void statement(std::ostream& out, const Statement& statement, int address) const override {
        const std::string& text = statement.expression.text;
        switch (statement.kind) {
        case StatementKind::blank:
            out << "\n";
            break;
        case StatementKind::comment:
            out << "; " << statement.comment << "\n";
            break;
        case StatementKind::constant:
            out << ".equ " << statement.name << " = " << text << trailing(statement) << "\n";
            break;
        case StatementKind::label:
            out << statement.name << ":\n";
            break;
        case StatementKind::macro_call:
            out << "\t" << statement.name << "\t" << join(statement.arguments, ", ") << "\n";
            break;
        case StatementKind::if_block:
            out << ".if " << text << "\n";
            break;
        case StatementKind::else_block:
            out << ".else\n";
            break;
        case StatementKind::end_if:
            out << ".endif\n";
            break;
        case StatementKind::origin:
            // Halves the byte address: byte 512 prints as .org 256, and an odd byte address is
            // rounded down by the integer division.
            out << ".org " << address / 2 << "\n";
            break;
        case StatementKind::instruction:
            switch (statement.operation) {
            case Operation::move_immediate:
                out << "\tldi\tr16, " << text << "\n";
                break;
            case Operation::add_immediate:
                out << "\tsubi\tr16, " << text << "\n";
                break;
            case Operation::and_immediate:
                out << "\tandi\tr16, " << text << "\n";
                break;
            case Operation::store:
                out << "\tsts\t(" << text << " + 256), r16\n";
                break;
            case Operation::increment:
                out << "\tinc\tr16\n";
                break;
            case Operation::no_operation:
                out << "\tnop\n";
                break;
            case Operation::jump:
                out << "\trjmp\t" << statement.name << "\n";
                break;
            case Operation::call:
                out << "\trcall\t" << statement.name << "\n";
                break;
            case Operation::ret:
                out << "\tret\n";
                break;
            }
            break;
        }
    }
    void macro_begin(std::ostream& out, const MacroDefinition& macro) const override {
        // The macro header names no parameters; the body refers to them by position through
        // parameter().
        out << ".macro " << macro.name << "\n";
    }
    void macro_end(std::ostream& out) const override { out << ".endmacro\n"; }
    // Index 2 gives "@2".
    std::string parameter(const MacroDefinition&, std::size_t index) const override {
        std::string spelling = std::to_string(index);
        spelling.insert(spelling.begin(), '@');
        return spelling;
    }
};

// gpasm for a PIC18F8722 (128K of program memory). Labels and constants stand in column 1, everything
// else is indented; the default radix is hexadecimal, so the source switches it to decimal.
class GpasmDialect final : public Dialect {
public:
    std::string_view name() const override { return "gpasm"; }
    std::string_view file_name() const override { return "bench.asm"; }
    int rom_size() const override { return 131072; }
    // goto and call take four bytes, everything else two.
    int size(Operation operation) const override {
        return operation == Operation::jump || operation == Operation::call ? 4 : 2;
    }
    void header(std::ostream& out) const override {
        out << "; Assembler benchmark source for gpasm\n\tlist\tp=18f8722\n\tradix\tdec\n\torg\t0\n";
    }
    // Of the four dialects, this is the only footer that writes a line.
    void footer(std::ostream& out) const override { out << "\tend\n"; }
    void statement(std::ostream& out, const Statement& statement, int address) const override {
        const std::string& text = statement.expression.text;
        switch (statement.kind) {
        case StatementKind::blank:
            out << "\n";
            break;
        case StatementKind::comment:
            out << "; " << statement.comment << "\n";
            break;
        case StatementKind::constant:
            out << statement.name << "\tequ\t" << text << trailing(statement) << "\n";
            break;
        case StatementKind::label:
            out << statement.name << ":\n";
            break;
        case StatementKind::macro_call:
            out << "\t" << statement.name << "\t" << join(statement.arguments, ", ") << "\n";
            break;
        case StatementKind::if_block:
            out << "\tif\t" << text << "\n";
            break;
        case StatementKind::else_block:
            out << "\telse\n";
            break;
        case StatementKind::end_if:
            out << "\tendif\n";
            break;
        case StatementKind::origin:
            out << "\torg\t" << address << "\n";
            break;
        case StatementKind::instruction:
            switch (statement.operation) {
            case Operation::move_immediate:
                out << "\tmovlw\t" << text << "\n";
                break;
            case Operation::add_immediate:
                out << "\taddlw\t" << text << "\n";
                break;
            case Operation::and_immediate:
                out << "\tandlw\t" << text << "\n";
                break;
            case Operation::store:
                out << "\tmovwf\t" << text << ", A\n";
                break;
            case Operation::increment:
                out << "\tincf\t16, F, A\n";
                break;
            case Operation::no_operation:
                out << "\tnop\n";
                break;
            case Operation::jump:
                out << "\tgoto\t" << statement.name << "\n";
                break;
            case Operation::call:
                out << "\tcall\t" << statement.name << "\n";
                break;
            case Operation::ret:
                out << "\treturn\n";
                break;
            }
            break;
        }
    }
    void macro_begin(std::ostream& out, const MacroDefinition& macro) const override {
        out << macro.name << "\tmacro\t" << join(macro.parameters, ", ") << "\n";
    }
    void macro_end(std::ostream& out) const override { out << "\tendm\n"; }
    std::string parameter(const MacroDefinition& macro, std::size_t index) const override {
        return macro.parameters[index];
    }
};

// Replaces the placeholder "{i}" of each parameter index with the dialect's spelling: avra turns
// "{1}" into "@1", the others into that parameter's name. Placeholders numbered past the parameter
// count stay as they are.
std::string substitute(std::string text, const Dialect& dialect, const MacroDefinition& macro) {
    for (std::size_t index = 0; index < macro.parameters.size(); ++index) {
        std::string placeholder = std::to_string(index);
        placeholder.insert(placeholder.begin(), '{');
        placeholder.push_back('}');
        const std::string spelling = dialect.parameter(macro, index);
        // The search resumes after the inserted spelling, so a spelling that itself contains the
        // placeholder is not replaced again.
        for (auto at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + spelling.size()))
            text.replace(at, placeholder.size(), spelling);
    }
    return text;
}

// Follows the code counter of one dialect through the branches the generator chose.
class CodeCounter {
public:
    explicit CodeCounter(const Dialect& dialect) : dialect_(dialect) {}
    int address() const { return address_; }
    // Conditional statements push, flip or pop a level and never move the address; every other
    // statement counts only while all enclosing branches are taken.
    void follow(const Statement& statement, const Plan& plan) {
        switch (statement.kind) {
        case StatementKind::if_block:
            // Records whether the surrounding code was active, so an if inside a skipped branch
            // stays skipped even when its own condition is true.
            levels_.push_back({active(), statement.condition_true});
            return;
        case StatementKind::else_block:
            // An else or endif with no open if is ignored.
            if (!levels_.empty())
                levels_.back().condition = !levels_.back().condition;
            return;
        case StatementKind::end_if:
            if (!levels_.empty())
                levels_.pop_back();
            return;
        default:
            break;
        }
        if (!active())
            return;
        // Only instructions, origins and macro calls move the address; labels, constants, comments
        // and blank lines do not.
        if (statement.kind == StatementKind::instruction)
            place(statement.operation);
        else if (statement.kind == StatementKind::origin)
            address_ = dialect_.origin(address_, statement.address);
        else if (statement.kind == StatementKind::macro_call)
            for (const auto& macro : plan.macros)
                if (macro.name == statement.name)
                    for (const auto& line : macro.body)
                        if (line.kind == StatementKind::instruction)
                            place(line.operation);
    }

private:
    struct Level {
        bool enclosing_active;
        bool condition;
    };
    bool active() const {
        // With an if(true) inside an if(false), the inner level has enclosing_active false, so its
        // code is skipped. Once the outer level's else flips its condition to true, code after the
        // inner block counts again.
        return levels_.empty() || (levels_.back().enclosing_active && levels_.back().condition);
    }
    void place(Operation operation) {
        const int size = dialect_.size(operation);
        // placement gives the start address, and the size is added to it to give the next free
        // address.
        address_ = dialect_.placement(address_, size) + size;
    }

    // Held by reference, so the dialect must outlive the counter.
    const Dialect& dialect_;
    int address_ = 0;
    std::vector<Level> levels_;
};

} // namespace

std::vector<std::unique_ptr<Dialect>> make_dialects() {
    std::vector<std::unique_ptr<Dialect>> dialects;
    // The order is marlox, sdas8051, avra, gpasm.
    dialects.push_back(std::make_unique<MarloxDialect>());
    dialects.push_back(std::make_unique<Sdas8051Dialect>());
    dialects.push_back(std::make_unique<AvraDialect>());
    dialects.push_back(std::make_unique<GpasmDialect>());
    return dialects;
}

RenderResult render(const Plan& plan, const Dialect& dialect, std::ostream& out) {
    std::ostringstream text;
    dialect.header(text);
    for (const auto& macro : plan.macros) {
        dialect.macro_begin(text, macro);
        // Each body line is a copy, so substitution leaves the plan untouched. Bodies print with
        // address 0 and do not advance the counter, which counts them only at their calls.
        for (Statement line : macro.body) {
            line.name = substitute(line.name, dialect, macro);
            line.expression.text = substitute(line.expression.text, dialect, macro);
            dialect.statement(text, line, 0);
        }
        dialect.macro_end(text);
    }
    CodeCounter counter(dialect);
    for (const auto& statement : plan.statements) {
        // Printed before being followed, so each statement sees the address as it stood ahead of
        // it.
        dialect.statement(text, statement, counter.address());
        counter.follow(statement, plan);
    }
    dialect.footer(text);

    const std::string whole = text.str();
    RenderResult result;
    // Counts newline characters; each line the dialects write ends with one, so this is the number
    // of source lines.
    for (char character : whole)
        result.lines += character == '\n';
    result.code_bytes = counter.address();
    // The error only describes the overflow; the source is still written out below.
    if (result.code_bytes > dialect.rom_size())
        result.error = std::string(dialect.name()) + ": the code needs " + std::to_string(result.code_bytes) +
                       " bytes, more than the " + std::to_string(dialect.rom_size()) + " bytes of ROM";
    out << whole;
    return result;
}

} // namespace assembler_bench
