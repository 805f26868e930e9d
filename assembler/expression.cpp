/*
 * Evaluates one operand expression from the current scan position with an operator-precedence
 * (shunting-yard) loop. Operator tokens go onto a stack of indices into kOperators and values onto
 * a value stack; both vectors are borrowed from the Session, so their storage outlives each call.
 * An operator first applies the stacked operators whose level is not above its own. Labels decide
 * resolution: an unknown or undefined label abandons the rest of the expression and yields an
 * unresolved result of 0. All arithmetic wraps to 32 bits, except that decimal literals saturate
 * at INT_MAX.
 */
#include "assembler/expression.h"

#include "assembler/session.h"

#include <climits>
#include <string>
#include <vector>

namespace marlox {
namespace {

enum class Operator {
    Close,
    Negate,
    Complement,
    Multiply,
    Divide,
    Add,
    Subtract,
    ShiftLeft,
    ShiftRight,
    HighByte,
    LowByte,
    And,
    Xor,
    Or,
    Open
};

// A lower level binds tighter; because run() pops while the stacked level is less than or equal to
// the new one, equal levels group left to right, so 8-2-1 gives 5.
struct OperatorRow {
    std::string_view text;
    Operator op;
    int level;
};

// In table order, which is also the lexer's matching order.
constexpr OperatorRow kOperators[] = {
    {")", Operator::Close, 0},    {"-", Operator::Negate, 1},     {"~", Operator::Complement, 1},
    {"*", Operator::Multiply, 2}, {"/", Operator::Divide, 2},     {"+", Operator::Add, 3},
    {"-", Operator::Subtract, 3}, {"<<", Operator::ShiftLeft, 4}, {">>", Operator::ShiftRight, 4},
    {"<", Operator::HighByte, 1}, {">", Operator::LowByte, 1},    {"&", Operator::And, 5},
    {"^", Operator::Xor, 6},      {"|", Operator::Or, 7},         {"(", Operator::Open, 9},
};

// "-" needs its own case because the table lists it twice and the scan would always stop at
// Negate; any other token returns its first table match, or null when it is no operator.
const OperatorRow* findOperator(std::string_view token, bool unaryContext) {
    if (token == "-") {
        return unaryContext ? &kOperators[1] : &kOperators[6];
    }
    for (const OperatorRow& row : kOperators) {
        if (row.text == token) {
            return &row;
        }
    }
    return nullptr;
}

// Keeps the low 32 bits as two's complement: 0x100000000 becomes 0 and 2147483648 becomes INT_MIN.
std::int32_t wrap(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

class Evaluator {
public:
    // The vectors are cleared so that nothing left by an earlier evaluation on the same Session is
    // taken as an operand.
    explicit Evaluator(Session& session)
        : session_(session), diagnostics_(session.diagnostics), values_(session.expressionValues),
          operators_(session.expressionOperators) {
        values_.clear();
        operators_.clear();
    }

    Evaluation run();

private:
    // A comma or closing bracket ends the expression, so operand lists and bracketed operands can
    // follow.
    bool atEnd() const {
        char c = session_.source.line.peek();
        return session_.source.line.atEnd() || c == ',' || c == ']';
    }
    void apply(const OperatorRow& row);
    void applyBinary(Operator op, const char* message);
    Evaluation abandon();
    std::int32_t characterValue(std::string_view token);

    Session& session_;
    Diagnostics& diagnostics_;
    std::vector<std::int32_t>& values_;
    std::vector<std::uint8_t>& operators_; // indices into kOperators
};

// Packs at most two characters big-endian, so 'AB' gives 0x4142; a backslash takes the next
// character literally, and a backslash in the last position counts as itself.
std::int32_t Evaluator::characterValue(std::string_view token) {
    // The token is the quotes and what stands between them, backslash pairs included.
    std::string_view inner = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
    std::int32_t value = 0;
    int count = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(inner[i]);
        if (c == '\\' && i + 1 < inner.size()) {
            c = static_cast<unsigned char>(inner[++i]);
        }
        if (count < 2) {
            value = value * 256 + c;
        }
        ++count;
    }
    if (count > 2) {
        std::string copy(token);
        diagnostics_.warning("Character data type cannot exceed 2 characters: %s", copy.c_str());
    }
    return value;
}

// With fewer than two values the operator is dropped after a warning and the value stack is left
// unchanged.
void Evaluator::applyBinary(Operator op, const char* message) {
    if (values_.size() < 2) {
        diagnostics_.warning("%s", message);
        return;
    }
    std::int64_t b = values_.back();
    values_.pop_back();
    std::int64_t a = values_.back();
    values_.pop_back();
    std::int32_t result = 0;
    switch (op) {
    case Operator::Multiply:
        // Multiplying as unsigned 32-bit values wraps modulo 2^32 instead of overflowing.
        result =
            wrap(static_cast<std::int64_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)));
        break;
    case Operator::Divide:
        if (b == 0) {
            diagnostics_.warning("Divide by zero encountered. '%d / %d'.", static_cast<int>(a), 0);
            result = 0;
        } else {
            // Division truncates toward zero, and INT_MIN / -1 wraps back to INT_MIN.
            result = wrap(a / b);
        }
        break;
    case Operator::Add:
        result = wrap(a + b);
        break;
    case Operator::Subtract:
        result = wrap(a - b);
        break;
    case Operator::ShiftLeft:
        // The count is masked to 0..31, so 1 << 33 gives 2.
        result = wrap(static_cast<std::int64_t>(static_cast<std::uint32_t>(a) << (b & 31)));
        break;
    case Operator::ShiftRight:
        result = static_cast<std::int32_t>(a) >> (b & 31);
        break;
    case Operator::And:
        result = static_cast<std::int32_t>(a & b);
        break;
    case Operator::Xor:
        result = static_cast<std::int32_t>(a ^ b);
        break;
    case Operator::Or:
        result = static_cast<std::int32_t>(a | b);
        break;
    default:
        break;
    }
    values_.push_back(result);
}

// Unary operators rewrite the top value in place; with no value they warn and are dropped.
void Evaluator::apply(const OperatorRow& row) {
    auto unary = [&](const char* message, auto function) {
        if (values_.empty()) {
            diagnostics_.warning("%s", message);
            return;
        }
        values_.back() = function(values_.back());
    };
    switch (row.op) {
    // A stacked Close applies everything down to the matching Open; applying a nested Close
    // recurses, which resolves nested parentheses.
    case Operator::Close:
        for (;;) {
            if (operators_.empty()) {
                diagnostics_.warning("Illegal expression, missing '('");
                return;
            }
            const OperatorRow& top = kOperators[operators_.back()];
            operators_.pop_back();
            if (top.op == Operator::Open) {
                return;
            }
            apply(top);
        }
    // Negating through 64 bits keeps -INT_MIN defined; it wraps back to INT_MIN.
    case Operator::Negate:
        unary("Illegal expression, No value to negate.",
              [](std::int32_t x) { return wrap(-std::int64_t{x}); });
        break;
    case Operator::Complement:
        unary("Illegal expression, No value to complement.", [](std::int32_t x) { return ~x; });
        break;
    // "<" takes bits 8..15 and ">" bits 0..7, so 0x1234 gives 0x12 and 0x34.
    case Operator::HighByte:
        unary("Illegal expression, No value to extract most significant byte.",
              [](std::int32_t x) { return (x >> 8) & 0xFF; });
        break;
    case Operator::LowByte:
        unary("Illegal expression, No value to extract least significant byte.",
              [](std::int32_t x) { return x & 0xFF; });
        break;
    case Operator::Multiply:
        applyBinary(row.op, "Illegal expression, Two operands are required for multiplication.");
        break;
    case Operator::Divide:
        applyBinary(row.op, "Illegal expression, Two operands are required for division.");
        break;
    case Operator::Add:
        applyBinary(row.op, "Illegal expression, Two operands are required for addition.");
        break;
    case Operator::Subtract:
        applyBinary(row.op, "Illegal expression, Two operands are required for subtraction.");
        break;
    case Operator::ShiftLeft:
    case Operator::ShiftRight:
        applyBinary(row.op, "Illegal expression, Two operands are required for bit shift.");
        break;
    case Operator::And:
        applyBinary(row.op, "Illegal expression, Two operands are required for Bitwise AND.");
        break;
    case Operator::Xor:
        applyBinary(row.op, "Illegal expression, Two operands are required for Bitwise XOR.");
        break;
    case Operator::Or:
        applyBinary(row.op, "Illegal expression, Two operands are required for Bitwise OR.");
        break;
    case Operator::Open:
        // An opening parenthesis never closed is dropped without a message.
        break;
    }
}

// Reads the remaining tokens so the scan stops at the expression's end, ready for a following ','
// or ']'.
Evaluation Evaluator::abandon() {
    while (!atEnd()) {
        session_.lexer.readToken(true);
    }
    values_.clear();
    operators_.clear();
    return {};
}

Evaluation Evaluator::run() {
    Lexer& lexer = session_.lexer;
    lexer.skipBlanks();
    bool firstToken = true;
    bool previousWasOperator = false;
    bool previousWasClose = false;
    while (!atEnd()) {
        std::string_view token = lexer.readToken(true);
        // Only "-" depends on this: it is Negate at the start or after an operator, but Subtract
        // after a value or a ')'.
        bool unaryContext = firstToken || (previousWasOperator && !previousWasClose);
        firstToken = false;
        // A token starting with an identifier character is never looked up as an operator.
        const OperatorRow* row =
            (token.empty() || isIdentifierChar(token.front())) ? nullptr : findOperator(token, unaryContext);
        previousWasOperator = row != nullptr;
        previousWasClose = row && row->op == Operator::Close;
        if (row) {
            // The table has 15 rows, so an index fits in a byte.
            const auto index = static_cast<std::uint8_t>(row - kOperators);
            // An Open is never applied by the level loop; it leaves the stack only when a Close or
            // the final drain pops it.
            if (operators_.empty() || row->op == Operator::Open) {
                operators_.push_back(index);
                continue;
            }
            // A Close has level 0, so it pops nothing and is itself pushed; the next operator or
            // the final drain applies it. For (1+2)*3 the '*' applies the Close, which adds 1+2
            // before '*' is pushed, giving 9.
            while (!operators_.empty() && kOperators[operators_.back()].level <= row->level) {
                const OperatorRow& top = kOperators[operators_.back()];
                operators_.pop_back();
                apply(top);
            }
            operators_.push_back(index);
        } else if (token == "$") {
            values_.push_back(session_.location());
        } else if (!token.empty() && token.front() == '\'') {
            values_.push_back(characterValue(token));
        } else if (Label* label = token.empty() ? nullptr : session_.labels.lookUp(token)) {
            // In pass 1 a label not yet defined makes the whole expression unresolved, without a
            // message.
            if (session_.pass == 1) {
                if (!label->definedPass1) {
                    return abandon();
                }
            } else {
                ++label->uses;
                if (!label->definedPass1 && !label->definedPass2) {
                    diagnostics_.error("Label '%s' is currently unresolved.", label->name.c_str());
                    return abandon();
                }
                // The label's value is used even when the token also parses as a number; the
                // warning only reports the clash.
                if (parseNumber(token)) {
                    diagnostics_.suppressibleWarning("'%s' has been redefined as a label = '%X'",
                                                     label->name.c_str(),
                                                     static_cast<unsigned>(label->value));
                }
            }
            values_.push_back(label->value);
            // A ':' directly after a label operand is consumed.
            lexer.optionalPunctuation(':');
        } else if (std::optional<std::int32_t> number = parseNumber(token)) {
            values_.push_back(*number);
        } else {
            std::string copy(token);
            diagnostics_.warning("Unable to resolve operand '%s'", copy.c_str());
            return abandon();
        }
    }
    // Covers an empty expression, or one made of operators only.
    if (values_.empty()) {
        diagnostics_.warning("Illegal Expression");
        operators_.clear();
        return {};
    }
    while (!operators_.empty()) {
        const OperatorRow& top = kOperators[operators_.back()];
        operators_.pop_back();
        apply(top);
    }
    if (values_.empty()) {
        // Only possible when the operators consumed every value; nothing is left to return.
        diagnostics_.warning("Illegal Expression");
        return {};
    }
    std::int32_t result = values_.back();
    values_.pop_back();
    // Left-over values mean two operands without an operator between them; for "1 2" the result is
    // 2.
    if (!values_.empty()) {
        diagnostics_.warning("Missing operator in expression. Last calculated value used.");
    }
    return {result, true};
}

} // namespace

// Every form must start with a hex digit; the suffix picks the radix and must follow at least one
// digit, so "B" alone is no number.
std::optional<std::int32_t> parseNumber(std::string_view text) {
    if (text.empty() || !isHexDigit(text.front())) {
        return std::nullopt;
    }
    char last = text.back();
    // A suffix digit with a non-matching body is rejected, not reread in another radix: "1AD" is
    // neither decimal nor hex.
    std::string_view digits = text.substr(0, text.size() - 1);
    auto all = [&](auto predicate) {
        if (digits.empty()) {
            return false;
        }
        for (char c : digits) {
            if (!predicate(c)) {
                return false;
            }
        }
        return true;
    };
    // Saturates instead of wrapping: "3000000000" gives INT_MAX.
    auto decimal = [](std::string_view ds) {
        std::int64_t value = 0;
        for (char c : ds) {
            value = value * 10 + (c - '0');
            if (value > INT_MAX) {
                return static_cast<std::int32_t>(INT_MAX);
            }
        }
        return static_cast<std::int32_t>(value);
    };
    // Binary and hex bodies are shifted in unsigned, so extra leading digits drop off the top:
    // "100000000H" gives 0.
    if (last == 'B' || last == 'b') {
        if (!all([](char c) { return c == '0' || c == '1'; })) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (char c : digits) {
            value = (value << 1) | static_cast<std::uint32_t>(c - '0');
        }
        return static_cast<std::int32_t>(value);
    }
    if (last == 'D' || last == 'd') {
        if (!all(isDigit)) {
            return std::nullopt;
        }
        return decimal(digits);
    }
    if (last == 'H' || last == 'h') {
        if (!all(isHexDigit)) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (char c : digits) {
            int digit = isDigit(c) ? c - '0' : (foldCase(c) - 'a' + 10);
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        return static_cast<std::int32_t>(value);
    }
    // With no suffix every character must be a decimal digit, so "0FF" is no number.
    for (char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
    }
    return decimal(text);
}

// Each call builds a fresh Evaluator over the Session's shared stacks and runs it once.
Evaluation evaluate(Session& session) {
    return Evaluator(session).run();
}

} // namespace marlox
