// Breakpoint conditions and logpoint parts: an expression over the registers, data RAM and IO bytes,
// compiled once into a small stack program that the host (or the simulated CPU) evaluates per hit.
#pragma once

#include "engine/symbol_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cldb {

// What an expression reads when it is evaluated.
struct trap_machine {
    std::uint8_t a = 0, b = 0, x = 0, psp = 0, dsp = 0;
    std::uint16_t pc = 0;
    bool zero = false, carry = false;
    const std::uint8_t* ram = nullptr; // 256 bytes, or null when nothing was read
    const std::uint8_t* io = nullptr;  // 256 bytes, or null
};

enum class trap_op : std::uint8_t {
    number, // push value
    reg,    // push register `value` (trap_register)
    ram,    // pop address, push RAM byte
    io,     // pop address, push IO byte
    negate, // unary -
    invert, // ~
    logical_not,
    add,
    subtract,
    bit_and,
    bit_or,
    bit_xor,
    equal,
    not_equal,
    less,
    less_equal,
    greater,
    greater_equal,
    logical_and,
    logical_or,
};

enum class trap_register : std::uint8_t { a, b, x, psp, dsp, pc, z, c };

struct trap_step {
    trap_op op = trap_op::number;
    std::int32_t value = 0;
};

// Where the text was wrong: a column (1-based, in the expression's own text) and what was expected.
struct expression_error {
    std::size_t column = 0;
    std::string message;
    std::string describe() const { return "column " + std::to_string(column) + ": " + message; }
};

class trap_expression {
public:
    // Compiles `text`; labels and EQU names come from `symbols` (taken as they are now: a new download
    // compiles the text again). Numbers take 0x.., decimal, the assembler's 1Fh, 101b, 'A'. With
    // `any_names` an unknown name reads as 0: only the form is checked (no program is loaded yet).
    static std::variant<trap_expression, expression_error>
    compile(std::string_view text, const symbol_table& symbols, bool any_names = false);

    std::int32_t evaluate(const trap_machine& machine) const;
    const std::vector<trap_step>& program() const { return program_; }
    const std::string& text() const { return text_; }

    // What the host must read before evaluating: RAM and IO addresses known at compile time, and
    // whether an address is computed (then the whole area is read).
    const std::vector<std::uint8_t>& ram_bytes() const { return ram_bytes_; }
    const std::vector<std::uint8_t>& io_bytes() const { return io_bytes_; }
    bool whole_ram() const { return whole_ram_; }
    bool whole_io() const { return whole_io_; }

private:
    std::string text_;
    std::vector<trap_step> program_;
    std::vector<std::uint8_t> ram_bytes_, io_bytes_;
    bool whole_ram_ = false, whole_io_ = false;
    friend class expression_parser;
};

// A log message: text with {expression} parts ("count is {[count]}"); "{{" and "}}" are braces.
class trap_message {
public:
    static std::variant<trap_message, expression_error>
    compile(std::string_view text, const symbol_table& symbols, bool any_names = false);
    std::string format(const trap_machine& machine) const;
    const std::vector<trap_expression>& parts() const { return parts_; }

private:
    std::vector<std::string> literals_; // one more than parts_
    std::vector<trap_expression> parts_;
};

// A hit-count rule as the user types it: "= N" (only the Nth hit), ">= N" (from the Nth on), "% N"
// (every Nth); a bare "N" means ">= N".
struct hit_rule {
    enum class kind { none, equal, at_least, every } how = kind::none;
    std::uint64_t count = 0;
    static std::optional<hit_rule> parse(std::string_view text, std::string& problem);
    bool stops_at(std::uint64_t hits) const;
    std::string text() const;
};

} // namespace cldb
