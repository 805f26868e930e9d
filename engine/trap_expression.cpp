/*
 * Compiles breakpoint conditions into a postfix stack program and runs that program against a
 * snapshot of the machine. expression_parser reads the text by recursive descent, from the weakest
 * binary level down to unary and primary operands, appending steps to a vector as it goes. It also
 * records the RAM and IO bytes the host must read first, and parse() moves the program and those
 * lists into a trap_expression. evaluate() hands the program to run(), which uses a fixed stack of
 * 64 entries; parse() rejects any program whose stack use, as measured by depth_of, exceeds 64.
 * trap_message splits log text at its braces and compiles each enclosed part as its own
 * expression, and hit_rule parses, tests and prints the hit-count rule.
 */
#include "engine/trap_expression.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cldb {

namespace {

// A name can start with a letter, '_' or '.', but never with a digit, so text that starts with a
// digit goes to number parsing in primary().
bool name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// After the first character a name may also hold digits and '#'.
bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '#';
}

// Matching ignores case, because the word is uppercased first: "psp", "Psp" and "PSP" all give
// trap_register::psp.
std::optional<trap_register> register_named(std::string_view word) {
    std::string upper(word);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static constexpr std::pair<std::string_view, trap_register> names[] = {
        {"A", trap_register::a},     {"B", trap_register::b},     {"X", trap_register::x},
        {"PSP", trap_register::psp}, {"DSP", trap_register::dsp}, {"PC", trap_register::pc},
        {"Z", trap_register::z},     {"C", trap_register::c},
    };
    for (const auto& [name, which] : names) {
        if (upper == name) {
            return which;
        }
    }
    return std::nullopt;
}

// True when no step reads a register, RAM or IO, so the value is fixed at compile time; memory()
// uses this to fold a constant address.
bool constant(const std::vector<trap_step>& program) {
    return std::all_of(program.begin(), program.end(), [](const trap_step& step) {
        return step.op != trap_op::reg && step.op != trap_op::ram && step.op != trap_op::io;
    });
}

// Runs postfix steps: operands push, unary ops rewrite the top, and binary ops pop the right
// operand and combine it into the slot below. top is not checked here, so the program must be
// well-formed postfix of the kind the parser writes.
std::int32_t run(const std::vector<trap_step>& program, const trap_machine& machine) {
    std::int32_t stack[64];
    std::size_t top = 0;
    for (const trap_step& step : program) {
        switch (step.op) {
        case trap_op::number:
            stack[top++] = step.value;
            break;
        case trap_op::reg: {
            std::int32_t value = 0;
            // The register index is the trap_register value that primary() stored in step.value.
            switch (static_cast<trap_register>(step.value)) {
            case trap_register::a:
                value = machine.a;
                break;
            case trap_register::b:
                value = machine.b;
                break;
            case trap_register::x:
                value = machine.x;
                break;
            case trap_register::psp:
                value = machine.psp;
                break;
            case trap_register::dsp:
                value = machine.dsp;
                break;
            case trap_register::pc:
                value = machine.pc;
                break;
            case trap_register::z:
                // The flags read as 1 or 0, so "Z == 1" and "Z && C" both work.
                value = machine.zero ? 1 : 0;
                break;
            case trap_register::c:
                value = machine.carry ? 1 : 0;
                break;
            }
            stack[top++] = value;
            break;
        }
        case trap_op::ram:
            // Only the low byte of the address is used, so [0x105] reads byte 0x05. A null area
            // pointer, meaning the host did not read that area, reads as 0.
            stack[top - 1] = machine.ram != nullptr ? machine.ram[stack[top - 1] & 0xFF] : 0;
            break;
        case trap_op::io:
            stack[top - 1] = machine.io != nullptr ? machine.io[stack[top - 1] & 0xFF] : 0;
            break;
        case trap_op::negate:
            stack[top - 1] = -stack[top - 1];
            break;
        case trap_op::invert:
            stack[top - 1] = ~stack[top - 1];
            break;
        case trap_op::logical_not:
            stack[top - 1] = stack[top - 1] == 0 ? 1 : 0;
            break;
        // Every op left at this point is binary. The left operand was pushed first, so "5 - 3"
        // runs as 5 3 subtract and leaves 2.
        default: {
            const std::int32_t right = stack[--top];
            std::int32_t& left = stack[top - 1];
            switch (step.op) {
            case trap_op::add:
                left = left + right;
                break;
            case trap_op::subtract:
                left = left - right;
                break;
            case trap_op::bit_and:
                left &= right;
                break;
            case trap_op::bit_or:
                left |= right;
                break;
            case trap_op::bit_xor:
                left ^= right;
                break;
            case trap_op::equal:
                // The comparisons store the bool result as 1 or 0.
                left = left == right;
                break;
            case trap_op::not_equal:
                left = left != right;
                break;
            case trap_op::less:
                left = left < right;
                break;
            case trap_op::less_equal:
                left = left <= right;
                break;
            case trap_op::greater:
                left = left > right;
                break;
            case trap_op::greater_equal:
                left = left >= right;
                break;
            case trap_op::logical_and:
                // There is no short circuit here: both operands were already evaluated before this
                // step.
                left = (left != 0 && right != 0) ? 1 : 0;
                break;
            case trap_op::logical_or:
                left = (left != 0 || right != 0) ? 1 : 0;
                break;
            default:
                break;
            }
        }
        }
    }
    // An empty program gives 0.
    return top == 0 ? 0 : stack[top - 1];
}

} // namespace

// Recursive descent over the operators from weakest to strongest, writing a postfix program.
class expression_parser {
public:
    expression_parser(std::string_view text, const symbol_table& symbols, bool any_names)
        : text_(text), symbols_(symbols), any_names_(any_names) {}

    // Returns either the compiled expression or the first error, with 1-based columns. Text left
    // over after a complete expression fails at its first character: for "A == 1 )" the error is
    // at column 8.
    std::variant<trap_expression, expression_error> parse() {
        trap_expression result;
        result.text_ = std::string(text_);
        skip_space();
        if (at_end()) {
            return expression_error{1, "an expression is needed"};
        }
        std::vector<trap_step> program;
        if (!binary(0, program)) {
            return error_;
        }
        skip_space();
        if (!at_end()) {
            return expression_error{position_ + 1, "unexpected \"" + std::string(1, text_[position_]) + "\""};
        }
        // Limits the program's stack use to the 64 entries that run() has.
        if (depth_of(program) > 64) {
            return expression_error{1, "the expression is nested too deeply"};
        }
        result.program_ = std::move(program);
        result.ram_bytes_ = std::move(ram_);
        result.io_bytes_ = std::move(io_);
        result.whole_ram_ = whole_ram_;
        result.whole_io_ = whole_io_;
        return result;
    }

private:
    // level runs from 0 (||, the weakest) to 7 (+ and -, the strongest).
    struct binary_operator {
        std::string_view text;
        int level;
        trap_op op;
    };

    // Longest first, so "<=" is not read as "<".
    static constexpr binary_operator operators_[] = {
        {"||", 0, trap_op::logical_or}, {"&&", 1, trap_op::logical_and}, {"==", 5, trap_op::equal},
        {"!=", 5, trap_op::not_equal},  {"<=", 6, trap_op::less_equal},  {">=", 6, trap_op::greater_equal},
        {"|", 2, trap_op::bit_or},      {"^", 3, trap_op::bit_xor},      {"&", 4, trap_op::bit_and},
        {"<", 6, trap_op::less},        {">", 6, trap_op::greater},      {"+", 7, trap_op::add},
        {"-", 7, trap_op::subtract},
    };
    // Above this level, binary() hands over to unary().
    static constexpr int strongest_binary = 7;

    bool at_end() const { return position_ >= text_.size(); }
    void skip_space() {
        while (!at_end() && std::isspace(static_cast<unsigned char>(text_[position_]))) {
            ++position_;
        }
    }
    // Stores the error with a 1-based column and returns false, so a caller can write return
    // fail(...).
    bool fail(std::size_t at, std::string message) {
        error_ = {at + 1, std::move(message)};
        return false;
    }
    // Takes the first entry that matches in table order and does not consume it; the longer "||"
    // and "&&" come before "|" and "&".
    const binary_operator* peek_operator() const {
        for (const binary_operator& each : operators_) {
            if (text_.substr(position_).starts_with(each.text)) {
                return &each;
            }
        }
        return nullptr;
    }

    // Each level first parses an operand of the next stronger level, then loops for as long as the
    // next operator belongs to this level. This gives left associativity: "8 - 3 - 2" writes 8 3
    // subtract 2 subtract, which gives 3. An operator of another level ends the loop and is left
    // for the caller, so in "A + 1 == 2" level 7 reads A + 1 and level 5 consumes the "==".
    bool binary(int level, std::vector<trap_step>& out) {
        if (level > strongest_binary) {
            return unary(out);
        }
        if (!binary(level + 1, out)) {
            return false;
        }
        for (;;) {
            skip_space();
            const binary_operator* found = peek_operator();
            if (found == nullptr || found->level != level) {
                return true;
            }
            position_ += found->text.size();
            if (!binary(level + 1, out)) {
                return false;
            }
            out.push_back({found->op, 0});
        }
    }

    // Prefix operators recurse, and their step is written after the operand, so "-~A" writes A
    // invert negate. A '!' followed by '=' is not taken as logical not; it falls through to
    // primary(), which reports it as unexpected.
    bool unary(std::vector<trap_step>& out) {
        skip_space();
        if (at_end()) {
            return fail(position_, "an operand is missing");
        }
        const char c = text_[position_];
        const trap_op op = c == '-' ? trap_op::negate : c == '~' ? trap_op::invert : trap_op::logical_not;
        if (c == '-' || c == '~' || (c == '!' && !text_.substr(position_).starts_with("!="))) {
            ++position_;
            if (!unary(out)) {
                return false;
            }
            out.push_back({op, 0});
            return true;
        }
        return primary(out);
    }

    // "[expr]" or "io[expr]": a constant address is folded and remembered for the host's read.
    bool memory(std::vector<trap_step>& out, bool io) {
        // The position of the '[' is kept for the error message; for "io[", primary() has already
        // left the position on the '['.
        const std::size_t open = position_;
        ++position_;
        std::vector<trap_step> address;
        if (!binary(0, address)) {
            return false;
        }
        skip_space();
        if (at_end() || text_[position_] != ']') {
            return fail(position_, "\"]\" expected to close the \"[\" at column " + std::to_string(open + 1));
        }
        ++position_;
        // A constant address is folded: [0x1F0 + 0x20] runs to 0x210, and the cast keeps 0x10.
        // That byte is added to the list the host reads first and is pushed as a number.
        if (constant(address)) {
            const auto byte = static_cast<std::uint8_t>(run(address, {}));
            (io ? io_ : ram_).push_back(byte);
            out.push_back({trap_op::number, byte});
        } else {
            (io ? whole_io_ : whole_ram_) = true;
            out.insert(out.end(), address.begin(), address.end());
        }
        out.push_back({io ? trap_op::io : trap_op::ram, 0});
        return true;
    }

    // Dispatches on the first character; unary() has already made sure the text is not at its end.
    bool primary(std::vector<trap_step>& out) {
        const std::size_t start = position_;
        const char c = text_[position_];
        if (c == '(') {
            ++position_;
            if (!binary(0, out)) {
                return false;
            }
            skip_space();
            if (at_end() || text_[position_] != ')') {
                return fail(position_,
                            "\")\" expected to close the \"(\" at column " + std::to_string(start + 1));
            }
            ++position_;
            return true;
        }
        if (c == '[') {
            return memory(out, false);
        }
        if (c == '\'') {
            return character(out);
        }
        // Every alphanumeric character is taken, so suffixed forms such as 1Fh and 101b reach
        // parse_address_number whole. A word ending in 'd' or 'D' that is not accepted as it
        // stands is tried again without that letter.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (!at_end() && std::isalnum(static_cast<unsigned char>(text_[position_]))) {
                ++position_;
            }
            const std::string_view word = text_.substr(start, position_ - start);
            std::optional<std::uint32_t> value = parse_address_number(word);
            if (!value && word.size() > 1 && (word.back() == 'd' || word.back() == 'D')) {
                value = parse_address_number(word.substr(0, word.size() - 1));
            }
            if (!value) {
                return fail(start, "\"" + std::string(word) + "\" is not a number");
            }
            out.push_back({trap_op::number, static_cast<std::int32_t>(*value)});
            return true;
        }
        // A register is tried before a symbol, so a symbol named "A" or "pc" is never reached.
        // "io" followed by '[' is checked after skipping spaces, so "io [5]" also works.
        if (name_start(c)) {
            while (!at_end() && name_char(text_[position_])) {
                ++position_;
            }
            const std::string_view word = text_.substr(start, position_ - start);
            skip_space();
            if ((word == "io" || word == "IO") && !at_end() && text_[position_] == '[') {
                return memory(out, true);
            }
            if (std::optional<trap_register> which = register_named(word)) {
                out.push_back({trap_op::reg, static_cast<std::int32_t>(which.value())});
                return true;
            }
            if (const symbol* found = symbols_.find(word)) {
                out.push_back({trap_op::number, static_cast<std::int32_t>(found->address)});
                return true;
            }
            // With any_names an unknown name compiles as 0, so only the shape of the expression is
            // checked.
            if (any_names_) {
                out.push_back({trap_op::number, 0});
                return true;
            }
            return fail(start, "\"" + std::string(word) + "\" is not a register or a symbol of the program");
        }
        return fail(start, "unexpected \"" + std::string(1, c) + "\"");
    }

    // 'A' or 'AB' (first character in the high byte), backslash quotes the next character.
    bool character(std::vector<trap_step>& out) {
        // start stays on the opening quote for the error column, and the position moves past the
        // quote.
        const std::size_t start = position_++;
        std::int32_t value = 0;
        int count = 0;
        while (!at_end() && text_[position_] != '\'') {
            if (text_[position_] == '\\' && position_ + 1 < text_.size()) {
                ++position_;
            }
            // Each character is shifted in from the right: 'AB' gives 0x41 << 8 | 0x42 = 0x4142. A
            // backslash makes the next character literal, so '\'' is a quote.
            value = (value << 8) | static_cast<unsigned char>(text_[position_++]);
            ++count;
        }
        // A missing closing quote, an empty '' or more than two characters all fail.
        if (at_end() || count == 0 || count > 2) {
            return fail(start, "a character constant is one or two characters in quotes");
        }
        ++position_;
        out.push_back({trap_op::number, value});
        return true;
    }

    // Gives the highest stack height. number and reg push one entry, each op from add onward pops
    // one, and ram, io and the unary ops leave the height as it is; this relies on every binary op
    // following add in trap_op.
    static std::size_t depth_of(const std::vector<trap_step>& program) {
        std::size_t depth = 0, most = 0;
        for (const trap_step& step : program) {
            if (step.op == trap_op::number || step.op == trap_op::reg) {
                most = std::max(most, ++depth);
            } else if (step.op >= trap_op::add) {
                --depth;
            }
        }
        return most;
    }

    std::string_view text_;
    const symbol_table& symbols_;
    bool any_names_ = false;
    std::size_t position_ = 0;
    // Set by fail() and returned by parse().
    expression_error error_;
    // The constant addresses in the order met; repeats are kept, so "[5] == [5]" records 5 twice.
    std::vector<std::uint8_t> ram_, io_;
    bool whole_ram_ = false, whole_io_ = false;
};

std::variant<trap_expression, expression_error>
trap_expression::compile(std::string_view text, const symbol_table& symbols, bool any_names) {
    // Each call uses a fresh parser, so no position, error or address list carries over.
    return expression_parser(text, symbols, any_names).parse();
}

std::int32_t trap_expression::evaluate(const trap_machine& machine) const {
    return run(program_, machine);
}

// Collects literal characters up to each {...}, compiles the part between the braces and stores
// the literal before it, so literals_ ends with one more entry than parts_. The part ends at the
// first '}', so an expression cannot itself contain '}'.
std::variant<trap_message, expression_error>
trap_message::compile(std::string_view text, const symbol_table& symbols, bool any_names) {
    trap_message message;
    std::string literal;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        // A doubled brace is a single literal brace.
        if ((c == '{' || c == '}') && index + 1 < text.size() && text[index + 1] == c) {
            literal += c;
            ++index;
            continue;
        }
        if (c == '}') {
            return expression_error{index + 1, "\"}\" without its \"{\" (write \"}}\" for a brace)"};
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        const std::size_t close = text.find('}', index);
        if (close == std::string_view::npos) {
            return expression_error{index + 1, "\"{\" without its \"}\""};
        }
        auto part = trap_expression::compile(text.substr(index + 1, close - index - 1), symbols, any_names);
        if (auto* problem = std::get_if<expression_error>(&part)) {
            // The part's error column counts from inside the braces; adding index + 1 turns it
            // into a column of the whole message. For "n={Q}" with Q unknown, inner column 1
            // becomes column 4, where Q sits.
            problem->column += index + 1;
            return *problem;
        }
        message.literals_.push_back(std::move(literal));
        literal.clear();
        message.parts_.push_back(std::get<trap_expression>(std::move(part)));
        // The loop's increment then steps past the '}'.
        index = close;
    }
    // The trailing literal is always pushed, even when empty, so format() can rely on
    // literals_.back().
    message.literals_.push_back(std::move(literal));
    return message;
}

// Alternates literal and value, printing each value as a signed decimal, then adds the last
// literal.
std::string trap_message::format(const trap_machine& machine) const {
    std::string text;
    for (std::size_t index = 0; index < parts_.size(); ++index) {
        text += literals_[index];
        text += std::to_string(parts_[index].evaluate(machine));
    }
    return text + literals_.back();
}

// Blank text gives kind::none, and a bare number means ">=". "==" is tested before "=" so that
// both mean equal. A count of 0 is rejected, which keeps the modulo in stops_at from dividing by
// zero; "% 3" gives every 3.
std::optional<hit_rule> hit_rule::parse(std::string_view text, std::string& problem) {
    auto trimmed = [](std::string_view view) {
        while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) {
            view.remove_prefix(1);
        }
        while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back()))) {
            view.remove_suffix(1);
        }
        return view;
    };
    text = trimmed(text);
    hit_rule rule;
    if (text.empty()) {
        return rule;
    }
    rule.how = kind::at_least;
    if (text.starts_with(">=")) {
        text.remove_prefix(2);
    } else if (text.starts_with("==")) {
        rule.how = kind::equal;
        text.remove_prefix(2);
    } else if (text.starts_with("=")) {
        rule.how = kind::equal;
        text.remove_prefix(1);
    } else if (text.starts_with("%")) {
        rule.how = kind::every;
        text.remove_prefix(1);
    }
    text = trimmed(text);
    std::optional<std::uint32_t> count = parse_address_number(text);
    if (!count || *count == 0) {
        problem = "a hit count is \"= N\", \">= N\" or \"% N\" with N a number from 1";
        return std::nullopt;
    }
    rule.count = *count;
    return rule;
}

// With "% 3" this stops at hits 3, 6, 9; with ">= 3" it stops at every hit from 3 on; with "= 3"
// only at hit 3.
bool hit_rule::stops_at(std::uint64_t hits) const {
    switch (how) {
    case kind::none:
        return true;
    case kind::equal:
        return hits == count;
    case kind::at_least:
        return hits >= count;
    case kind::every:
        return hits % count == 0;
    }
    return true;
}

// Prints the form that parse() reads back to the same rule; kind::none prints as empty, which
// parse() reads as kind::none.
std::string hit_rule::text() const {
    switch (how) {
    case kind::none:
        return "";
    case kind::equal:
        return "= " + std::to_string(count);
    case kind::at_least:
        return ">= " + std::to_string(count);
    case kind::every:
        return "% " + std::to_string(count);
    }
    return "";
}

} // namespace cldb
