/*
 * Builds the statement list of a benchmark source by appending numbered blocks until the line
 * count reaches the target. Each block chains three constants to the previous block's values,
 * expands the constant macro, nests two conditional blocks and offers up to three code units,
 * whose shapes are picked in turn. A unit is placed as code only when marlox's code counter after
 * it stays within a budget of lines so far times code bytes per line. Code therefore grows in step
 * with the source and reaches the ROM size, less a reserve, at fill_lines. Origin lines keep a
 * block's code from straddling the 4K boundary.
 */
#include "bench/assembler/source_plan.h"

#include <array>
#include <string>
#include <utility>

namespace assembler_bench {

namespace {

// Bytes kept free at the end of marlox's ROM, so rounding in the spread never runs over it.
constexpr int rom_reserve = 96;
// marlox jumps and calls may not cross the 4K block boundary; a block never holds more code than this.
constexpr int block_4k = 4096;
// Example: with the counter at 4050, 4050 + 48 >= 4096, so block moves the counter to 4096 before
// any code. At 4040 it stays where it is.
constexpr int block_code_limit = 48;
// Comment lines that open each block; with the rest of the block they set the share of symbols.
constexpr long leading_comments = 10;

// Picked by index arithmetic modulo the array size, so phrases can be added or removed without
// other changes.
constexpr std::array phrases{
    "Derived constants of this block feed the next block's expressions.",
    "Timer reload values, scaled and masked to twelve bits.",
    "Port mirror: the accumulator is stored to its shadow byte in RAM.",
    "The conditional part below picks one of two constant sets.",
    "Lookup offsets; each one depends on the previous block.",
    "Macro expansion defines one constant per block from two operands.",
    "Status flags are folded with exclusive or and shifted into place.",
    "Keep this table in step with the interface description.",
    "Checksum seed and mask for the receive buffer.",
    "Bit fields of the control register, combined with or.",
    "Division by small constants stands in for scaling.",
    "End of the generated section; the next block follows.",
};

// {0} becomes the constant's name and {1}, {2} feed its expression. block mirrors the value as (a
// * 3 + index % 13) & 4095, so this text and that formula must change together.
MacroDefinition constant_macro() {
    MacroDefinition macro{"mkconst", {"pname", "pvalue", "pextra"}, {}};
    Statement line;
    line.kind = StatementKind::constant;
    line.name = "{0}";
    line.expression = {"((({1} * 3) + {2}) & 4095)", 0};
    macro.body.push_back(line);
    return macro;
}

Statement instruction(Operation operation, Expression operand = {}) {
    Statement line;
    line.kind = StatementKind::instruction;
    line.operation = operation;
    line.expression = std::move(operand);
    return line;
}

// The target goes in name and the operand stays empty; the dialects read the target from there.
Statement branch(Operation operation, std::string target) {
    Statement line = instruction(operation);
    line.name = std::move(target);
    return line;
}

// Each call expands to three instructions. end_address finds this body by the name "mkcode" to
// count their bytes.
MacroDefinition code_macro() {
    MacroDefinition macro{"mkcode", {"pvalue"}, {}};
    macro.body.push_back(instruction(Operation::move_immediate, {"({0} & 255)", 0}));
    macro.body.push_back(instruction(Operation::add_immediate, {"(({0} >> 2) & 63)", 0}));
    macro.body.push_back(instruction(Operation::store, {"({0} & 127)", 0}));
    return macro;
}

class Planner {
public:
    // Example: a ROM of 8192 bytes and fill 20000 give (8192 - 96) / 20000, about 0.405 code bytes
    // per source line.
    Planner(const PlanOptions& options, const Dialect& marlox) : marlox_(marlox) {
        target_lines_ = options.lines;
        const long fill = options.fill_lines > 0 ? options.fill_lines : options.lines;
        code_per_line_ = static_cast<double>(marlox.rom_size() - rom_reserve) / static_cast<double>(fill);
        plan_.macros = {constant_macro(), code_macro()};
        // These lines count toward lines() although they are not in statements. Each macro adds
        // its body plus two lines, its opening and its closing.
        fixed_lines_ = 3; // marlox header
        for (const auto& macro : plan_.macros)
            fixed_lines_ += static_cast<long>(macro.body.size()) + 2;
    }

    Plan run() {
        // The two seed constants act as the previous block for block 1. Because the check runs
        // only between blocks, the source can overshoot the target by up to one block.
        previous_ = {constant("c0a", number(1234), "seed values"), constant("c0b", number(567), "")};
        for (long index = 1; lines() < target_lines_; ++index)
            block(index);
        plan_.marlox_code_bytes = address_;
        return std::move(plan_);
    }

private:
    long lines() const { return fixed_lines_ + static_cast<long>(plan_.statements.size()); }

    void add(Statement statement) { plan_.statements.push_back(std::move(statement)); }

    void comment(std::string text) {
        Statement line;
        line.kind = StatementKind::comment;
        line.comment = std::move(text);
        add(std::move(line));
    }

    void label(std::string name) {
        Statement line;
        line.kind = StatementKind::label;
        line.name = std::move(name);
        add(std::move(line));
    }

    void simple(StatementKind kind) {
        Statement line;
        line.kind = kind;
        add(std::move(line));
    }

    Expression constant(std::string name, const Expression& value, std::string trailing_comment) {
        Statement line;
        line.kind = StatementKind::constant;
        line.name = std::move(name);
        line.expression = value;
        line.comment = std::move(trailing_comment);
        add(line);
        return symbol(line.name, value.value);
    }

    // Where marlox's code counter ends after the instructions, starting at the current address.
    int end_address(const std::vector<Statement>& code) const {
        // A macro call is sized by looking up its body by name. Lines that are not instructions,
        // such as the label inside a subroutine shape, add no bytes.
        int address = address_;
        for (const auto& line : code) {
            const std::vector<Statement>* body = nullptr;
            if (line.kind == StatementKind::macro_call)
                for (const auto& macro : plan_.macros)
                    if (macro.name == line.name)
                        body = &macro.body;
            for (const auto& part : body ? *body : std::vector<Statement>{line}) {
                if (part.kind != StatementKind::instruction)
                    continue;
                const int size = marlox_.size(part.operation);
                // placement may skip past page-end filler, so an instruction ends at its placed
                // start plus its size, not at the old address plus its size.
                address = marlox_.placement(address, size) + size;
            }
        }
        return address;
    }

    bool fits(const std::vector<Statement>& code) const {
        // Example: at 0.405 bytes per line, after 1000 lines the code may end no later than
        // address 405.
        return end_address(code) <= static_cast<double>(lines()) * code_per_line_;
    }

    // One of several code shapes, in turn: loads and a store, a jump back, a macro of code, a call to a
    // small subroutine, single-byte instructions.
    // mixed must be a plain symbol: it also goes as a macro argument.
    std::vector<Statement> code_unit(long index, char place, const Expression& load,
                                     const Expression& address, const Expression& addend,
                                     const Expression& mixed) {
        const std::string block_label = "l" + std::to_string(index);
        // turn_ advances only when a unit is emitted as taken, so a shape that did not fit is
        // offered again next time instead of being skipped.
        switch (turn_ % 5) {
        case 0:
            return {instruction(Operation::move_immediate, load & number(255)),
                    instruction(Operation::add_immediate, addend & number(255)),
                    instruction(Operation::and_immediate, shift_right(mixed, 4) & number(255)),
                    instruction(Operation::store, address & number(127))};
        case 1:
            // The jump targets this block's own label. The origin check in block keeps that label
            // and the jump on the same side of 4096.
            return {branch(Operation::jump, block_label)};
        case 2: {
            Statement call;
            call.kind = StatementKind::macro_call;
            call.name = "mkcode";
            call.arguments = {mixed.text};
            return {call};
        }
        case 3: {
            // place is 'a', 'b' or 'c', so each of a block's three units gets its own subroutine
            // label.
            const std::string subroutine = "f" + std::to_string(index) + place;
            Statement entry;
            entry.kind = StatementKind::label;
            entry.name = subroutine;
            return {branch(Operation::call, subroutine), entry, instruction(Operation::increment),
                    instruction(Operation::ret)};
        }
        default:
            return {instruction(Operation::no_operation), instruction(Operation::increment)};
        }
    }

    // The statements are added in every case. taken only decides whether the counter and the turn
    // advance, because code in a branch the assemblers skip takes no ROM.
    void emit(std::vector<Statement> code, bool taken) {
        if (taken) {
            address_ = end_address(code);
            ++turn_; // a shape that did not fit waits for the budget, so large shapes get their share
        }
        for (auto& line : code)
            add(std::move(line));
    }

    void block(long index) {
        const std::string id = std::to_string(index);
        // This check runs before the block's label and code, so they all start at 4096 once the
        // counter is near the boundary.
        if (address_ < block_4k && address_ + block_code_limit >= block_4k) {
            Statement origin;
            origin.kind = StatementKind::origin;
            origin.address = block_4k;
            add(origin);
            address_ = block_4k;
        }
        const auto [pa, pb] = previous_;
        simple(StatementKind::blank);
        comment("---------------------------------------- block " + id +
                " ----------------------------------------");
        for (long line = 0; line < leading_comments; ++line)
            comment(phrases[(index * leading_comments + line) % phrases.size()]);
        const Expression a = constant("c" + id + "a", ((pb + number(index % 97)) * number(3)) & number(4095),
                                      "scaled from the previous block");
        const Expression b =
            constant("c" + id + "b", (shift_left(a, 2) | (number(index % 61) ^ pa)) & number(4095), "");
        // The divisor 3 + index % 5 lies between 3 and 7 and is never zero.
        const Expression c = constant("c" + id + "c", ((a | number(4096)) - b) / number(3 + index % 5),
                                      "difference, scaled down");
        label("l" + id);

        auto top = code_unit(index, 'a', a, b, c, c);
        if (fits(top))
            emit(std::move(top), true);
        comment(phrases[(index * 5 + 1) % phrases.size()]);

        Statement expansion;
        expansion.kind = StatementKind::macro_call;
        expansion.name = "mkconst";
        expansion.arguments = {"k" + id, a.text, std::to_string(index % 13)};
        add(expansion);
        // Computed here because the macro's result exists only as text; the value must match
        // constant_macro's body for later conditions to pick the right branch.
        const Expression k = symbol("k" + id, ((a.value * 3) + index % 13) & 4095);

        Statement condition;
        condition.kind = StatementKind::if_block;
        condition.expression = b & number(1);
        // The generator knows the value, so it records which branch the assemblers will take;
        // render follows that branch for the code counter.
        condition.condition_true = condition.expression.value != 0;
        auto inner = code_unit(index, 'b', c, a, b, k);
        // Only one branch is assembled, so a subroutine label may stand in both.
        const bool with_code = fits(inner);

        add(condition);
        comment(phrases[(index * 3 + 2) % phrases.size()]);
        Statement nested;
        nested.kind = StatementKind::if_block;
        nested.expression = c & number(2);
        nested.condition_true = nested.expression.value != 0;
        add(nested);
        // c<id>d is defined in each of the three branches. Only one branch is assembled, so each
        // block ends with exactly one definition.
        constant("c" + id + "d", (k + c) & number(4095), "");
        simple(StatementKind::else_block);
        constant("c" + id + "d", k ^ c, "");
        simple(StatementKind::end_if);
        // The same code goes in both outer branches. The counter advances only for the branch
        // whose condition matches, so it moves once whichever way b & 1 falls.
        if (with_code)
            emit(inner, condition.condition_true);
        simple(StatementKind::else_block);
        comment(phrases[(index * 11 + 4) % phrases.size()]);
        constant("c" + id + "d", (k | number(4096)) - c, "");
        if (with_code)
            emit(inner, !condition.condition_true);
        simple(StatementKind::end_if);
        comment(phrases[(index * 7 + 6) % phrases.size()]);

        auto closing = code_unit(index, 'c', b, c, a, a);
        if (fits(closing))
            emit(std::move(closing), true);
        // The next block chains from a and b.
        previous_ = {a, b};
    }

    const Dialect& marlox_;
    Plan plan_;
    long target_lines_ = 0;
    long fixed_lines_ = 0;
    double code_per_line_ = 0;
    int address_ = 0;
    int turn_ = 0;
    std::pair<Expression, Expression> previous_;
};

} // namespace

Plan make_plan(const PlanOptions& options, const Dialect& marlox) {
    return Planner(options, marlox).run();
}

} // namespace assembler_bench
