// The dialect-neutral form of a generated benchmark source: statements, macro definitions and the
// expressions they carry, each expression with the value the generator computed for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assembler_bench {

// An expression written fully parenthesised with decimal numbers, so every assembler reads it the same
// way whatever its operator precedence and default radix; value is what it must evaluate to.
struct Expression {
    std::string text;
    std::int64_t value = 0;
};

Expression number(std::int64_t value);
Expression symbol(const std::string& name, std::int64_t value);
Expression operator+(const Expression& left, const Expression& right);
Expression operator-(const Expression& left, const Expression& right);
Expression operator*(const Expression& left, const Expression& right);
Expression operator/(const Expression& left, const Expression& right);
Expression operator&(const Expression& left, const Expression& right);
Expression operator|(const Expression& left, const Expression& right);
Expression operator^(const Expression& left, const Expression& right);
Expression operator~(const Expression& operand);
Expression shift_left(const Expression& left, int bits);
Expression shift_right(const Expression& left, int bits);

// The instructions every target has an equivalent of (accumulator loads, arithmetic, a store to RAM,
// jumps and calls); each dialect spells and sizes them its own way.
enum class Operation {
    move_immediate,
    add_immediate,
    and_immediate,
    store,
    increment,
    no_operation,
    jump,
    call,
    ret
};

enum class StatementKind {
    blank,
    comment,
    constant,
    label,
    instruction,
    macro_call,
    if_block,
    else_block,
    end_if,
    origin
};

struct Statement {
    StatementKind kind = StatementKind::blank;
    std::string name;      // constant, label or macro name, jump or call target
    Expression expression; // constant value, instruction operand, condition
    std::string comment;   // comment text, or the trailing comment of a constant
    Operation operation = Operation::no_operation;
    std::vector<std::string> arguments; // macro call arguments
    bool condition_true = false;        // for if_block: which branch the assemblers take
    int address = 0;                    // for origin: the marlox address (peers stay where they are)
};

// A macro body uses "{0}", "{1}", ... for its parameters; each dialect puts its own parameter spelling
// in their place.
struct MacroDefinition {
    std::string name;
    std::vector<std::string> parameters;
    std::vector<Statement> body;
};

struct Plan {
    std::vector<MacroDefinition> macros;
    std::vector<Statement> statements;
    int marlox_code_bytes = 0; // where marlox's code counter ends, page-end bytes included
};

} // namespace assembler_bench
