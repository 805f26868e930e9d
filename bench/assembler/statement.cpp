/*
 * Builds expressions that carry both source text and value. Each operator wraps its operands'
 * texts in one pair of parentheses and applies the same operation to their 64-bit values. Example:
 * number(3) + number(4) gives the text "(3 + 4)" and the value 7.
 */
#include "bench/assembler/statement.h"

namespace assembler_bench {

namespace {

// The caller computes the value, so this function only builds the text.
Expression binary(const Expression& left, const char* symbol_text, const Expression& right,
                  std::int64_t value) {
    return {"(" + left.text + " " + symbol_text + " " + right.text + ")", value};
}

} // namespace

Expression number(std::int64_t value) {
    return {std::to_string(value), value};
}

Expression symbol(const std::string& name, std::int64_t value) {
    return {name, value};
}

Expression operator+(const Expression& left, const Expression& right) {
    return binary(left, "+", right, left.value + right.value);
}

Expression operator-(const Expression& left, const Expression& right) {
    return binary(left, "-", right, left.value - right.value);
}

Expression operator*(const Expression& left, const Expression& right) {
    return binary(left, "*", right, left.value * right.value);
}

Expression operator/(const Expression& left, const Expression& right) {
    // The generator only divides by non-zero constants; the guard keeps a mistake from crashing it.
    return binary(left, "/", right, right.value == 0 ? 0 : left.value / right.value);
}

Expression operator&(const Expression& left, const Expression& right) {
    return binary(left, "&", right, left.value & right.value);
}

Expression operator|(const Expression& left, const Expression& right) {
    return binary(left, "|", right, left.value | right.value);
}

Expression operator^(const Expression& left, const Expression& right) {
    return binary(left, "^", right, left.value ^ right.value);
}

Expression operator~(const Expression& operand) {
    return {"(~" + operand.text + ")", ~operand.value};
}

// The bit count appears in the text as a decimal number, so the text and the value shift by the
// same amount.
Expression shift_left(const Expression& left, int bits) {
    return binary(left, "<<", number(bits), left.value << bits);
}

Expression shift_right(const Expression& left, int bits) {
    return binary(left, ">>", number(bits), left.value >> bits);
}

} // namespace assembler_bench
