// The program's symbols as the debugger knows them: labels with their address and kind, and the line
// table from program addresses to source lines. Addresses typed by name ("done", "loop+2") go through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cldb {

enum class symbol_kind {
    code,        // a label in the code segment: a program address
    data,        // a label in the data segment: a data RAM address
    constant,    // an EQU value
    macro_local, // a label defined in a macro body (name#N): a program address
};

// "code", "data", "constant", "macro-local": the words of the symbol file.
std::string_view kind_word(symbol_kind kind);
std::optional<symbol_kind> kind_from_word(std::string_view word);

struct symbol {
    std::string name;
    std::uint32_t address = 0; // the value, for a constant
    symbol_kind kind = symbol_kind::code;
};

// Program addresses first..last (inclusive) came from that line of that source file.
struct line_range {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::string file;
    int line = 0;
};

struct source_line {
    std::string file;
    int line = 0;
};

class symbol_table {
public:
    void add(symbol entry);
    void add(line_range range);

    const std::vector<symbol>& symbols() const { return symbols_; }
    const std::vector<line_range>& lines() const { return lines_; }
    bool empty() const { return symbols_.empty() && lines_.empty(); }

    // Where the table came from ("counter.sym", "counter.lst"); empty when nothing was loaded.
    const std::string& origin() const { return origin_; }
    void set_origin(std::string origin) { origin_ = std::move(origin); }

    // The symbol of exactly that name (names are case-sensitive, as in the assembler), or null.
    const symbol* find(std::string_view name) const;

    // An address as the user types it: a number ("0x1F", "31", the assembler's "1Fh"), a name ("done"),
    // or a name with an offset ("loop+2", "table-1", "loop+0x10"). Nothing for an unknown name or a
    // malformed word.
    std::optional<std::uint32_t> address_of(std::string_view text) const;

    // A program address as "label" or "label+offset" (offset in decimal) from the nearest code label at
    // or below it; "0123h" when no code label lies below.
    std::string describe(std::uint32_t address) const;
    // The code label at exactly that address, if any (the first defined).
    std::optional<std::string> label_at(std::uint32_t address) const;
    // The data label at exactly that RAM address, if any.
    std::optional<std::string> data_label_at(std::uint32_t address) const;

    // The source line that emitted the byte at `address`.
    std::optional<source_line> line_of(std::uint32_t address) const;
    // The first address of every range emitted by that line; `file` matches the whole name or its last
    // path component.
    std::vector<std::uint32_t> addresses_of(std::string_view file, int line) const;

private:
    std::vector<symbol> symbols_;
    std::vector<line_range> lines_;
    std::string origin_;
};

// A number in the forms address_of() takes: "0x1F", decimal, "037" (octal, as the command language
// reads it), or the assembler's "1Fh" and "101b". The whole word must be the number.
std::optional<std::uint32_t> parse_address_number(std::string_view text);

} // namespace cldb
