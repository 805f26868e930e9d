/*
 * Holds the symbols and line ranges in the order they were added, and answers every lookup with a
 * linear scan. address_of tries parse_address_number first, then a symbol name with an optional
 * signed offset. describe, label_at and data_label_at map addresses back to names, while line_of
 * and addresses_of map between addresses and source lines. Lookups that return the first match
 * depend on the order of add() calls.
 */
#include "engine/symbol_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace cldb {

namespace {

bool is_code(symbol_kind kind) {
    // Macro-local labels count as program addresses, alongside code labels.
    return kind == symbol_kind::code || kind == symbol_kind::macro_local;
}

bool all_digits(std::string_view text, int base) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [base](char c) {
        if (base == 16) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        }
        // Below base 16, digits run from '0' to one below the base: '0' and '1' in base 2, '0' to
        // '7' in base 8.
        return c >= '0' && c < '0' + base;
    });
}

std::optional<std::uint32_t> digits_value(std::string_view text, int base) {
    // At most ten digits keeps stoull within 64 bits. The second check then refuses values above
    // 32 bits: "4294967295" passes and "4294967296" does not.
    if (!all_digits(text, base) || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = std::stoull(std::string(text), nullptr, base);
    if (value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string_view last_component(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string_view kind_word(symbol_kind kind) {
    switch (kind) {
    case symbol_kind::code:
        return "code";
    case symbol_kind::data:
        return "data";
    case symbol_kind::constant:
        return "constant";
    case symbol_kind::macro_local:
        return "macro-local";
    }
    // Reached only for a value outside the enumerators.
    return "code";
}

std::optional<symbol_kind> kind_from_word(std::string_view word) {
    for (symbol_kind kind :
         {symbol_kind::code, symbol_kind::data, symbol_kind::constant, symbol_kind::macro_local}) {
        // Exact, case-sensitive match against the words kind_word writes.
        if (word == kind_word(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// The forms are tried in order. "0x1F" is hex after the prefix, "1Fh" is hex before the suffix,
// "101b" is binary, "037" is octal (31), and anything else is decimal. A word must start with a
// digit, so "Fh" is refused.
std::optional<std::uint32_t> parse_address_number(std::string_view text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    // Requires more than "0x" alone; a bare "0x" falls through to the octal branch and fails
    // there.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return digits_value(text.substr(2), 16);
    }
    char last = text.back();
    if (last == 'h' || last == 'H') {
        return digits_value(text.substr(0, text.size() - 1), 16);
    }
    if ((last == 'b' || last == 'B') && all_digits(text.substr(0, text.size() - 1), 2)) {
        return digits_value(text.substr(0, text.size() - 1), 2);
    }
    // A leading zero means octal, so "08" is refused, while "0" alone is read as decimal 0.
    if (text.size() > 1 && text[0] == '0') {
        return digits_value(text.substr(1), 8);
    }
    return digits_value(text, 10);
}

void symbol_table::add(symbol entry) {
    symbols_.push_back(std::move(entry));
}

void symbol_table::add(line_range range) {
    lines_.push_back(std::move(range));
}

const symbol* symbol_table::find(std::string_view name) const {
    for (const symbol& entry : symbols_) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

std::optional<std::uint32_t> symbol_table::address_of(std::string_view text) const {
    if (text.empty()) {
        return std::nullopt;
    }
    // A number wins first; since names cannot start with a digit, no name is hidden by this.
    if (std::optional<std::uint32_t> number = parse_address_number(text)) {
        return number;
    }
    // A name, then an optional +offset or -offset; names never hold '+' or '-'.
    std::size_t sign = text.find_first_of("+-");
    std::string_view name = text.substr(0, sign);
    const symbol* entry = find(name);
    if (entry == nullptr) {
        return std::nullopt;
    }
    if (sign == std::string_view::npos) {
        return entry->address;
    }
    // The offset takes any number form ("loop+0x10"). An empty offset, as in "loop+", fails.
    std::optional<std::uint32_t> offset = parse_address_number(text.substr(sign + 1));
    if (!offset) {
        return std::nullopt;
    }
    // Done in 32-bit unsigned arithmetic, so the result is taken modulo 2^32.
    return text[sign] == '+' ? entry->address + *offset : entry->address - *offset;
}

// Picks the code label with the highest address not above `address`; the strict '>' keeps the
// first of equal labels. With start at 10h and loop at 14h, 17h gives "loop+3"; below every label,
// 123h gives "0123h".
std::string symbol_table::describe(std::uint32_t address) const {
    const symbol* best = nullptr;
    for (const symbol& entry : symbols_) {
        if (is_code(entry.kind) && entry.address <= address &&
            (best == nullptr || entry.address > best->address)) {
            best = &entry;
        }
    }
    if (best == nullptr) {
        char text[16];
        std::snprintf(text, sizeof text, "%04Xh", address);
        return text;
    }
    if (best->address == address) {
        return best->name;
    }
    return best->name + "+" + std::to_string(address - best->address);
}

std::optional<std::string> symbol_table::label_at(std::uint32_t address) const {
    for (const symbol& entry : symbols_) {
        if (is_code(entry.kind) && entry.address == address) {
            return entry.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> symbol_table::data_label_at(std::uint32_t address) const {
    for (const symbol& entry : symbols_) {
        if (entry.kind == symbol_kind::data && entry.address == address) {
            return entry.name;
        }
    }
    return std::nullopt;
}

// The first range in insertion order that contains the address wins.
std::optional<source_line> symbol_table::line_of(std::uint32_t address) const {
    for (const line_range& range : lines_) {
        if (range.first <= address && address <= range.last) {
            return source_line{range.file, range.line};
        }
    }
    return std::nullopt;
}

// A range matches on its whole file name or on its last '/' or '\' component, so "src/main.asm"
// matches "main.asm". The first addresses found are then sorted and made unique.
std::vector<std::uint32_t> symbol_table::addresses_of(std::string_view file, int line) const {
    std::vector<std::uint32_t> addresses;
    for (const line_range& range : lines_) {
        if (range.line == line &&
            (range.file == file || last_component(range.file) == last_component(file))) {
            addresses.push_back(range.first);
        }
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

} // namespace cldb
