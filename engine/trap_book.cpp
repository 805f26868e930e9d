/*
 * Keeps the user's breakpoints and turns each one's place, whether a source line, a label or a
 * given address, into a program address against the current symbol_table. add gives an entry the
 * next id and resolves it. resolve re-resolves every entry for a newly loaded program and reports
 * only the entries whose address or note changed; armed_at and armed_addresses read the result.
 * Resolving also compiles the condition and the log message, and records their problems. save
 * writes one line of escaped key=value fields per breakpoint. load adds each saved line against an
 * empty table, so line and label breakpoints wait for resolve.
 */
#include "engine/trap_book.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace cldb {

namespace {

std::string_view last_part(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "counter" for "examples/counter.rom" and for "counter".
std::string_view stem(std::string_view path) {
    path = last_part(path);
    const std::size_t dot = path.rfind('.');
    // Takes the last component and drops its last extension, unless the dot is the first
    // character: "examples/counter.rom" gives "counter", and ".rc" stays ".rc".
    return dot == std::string_view::npos || dot == 0 ? path : path.substr(0, dot);
}

bool same_file(std::string_view table_file, std::string_view wanted) {
    return table_file == wanted || last_part(table_file) == last_part(wanted);
}

std::string hex4(std::uint32_t address) {
    char text[12];
    // "0x%04x" pads to four lower-case digits: 1Fh gives "0x001f", which parse_address_number
    // reads back as hex.
    std::snprintf(text, sizeof text, "0x%04x", address);
    return text;
}

// Field values in the workspace line: ';' '=' '%' and line ends are written as %XX.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        // '%' is escaped along with the separators so unescape cannot misread literal text: "a;b"
        // becomes "a%3Bb".
        if (c == ';' || c == '=' || c == '%' || c == '\n' || c == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Only a '%' followed by two characters that strtol reads whole becomes a byte; anything
        // else, such as a trailing "%4", is kept as it stands.
        if (text[index] == '%' && index + 2 < text.size()) {
            const std::string code(text.substr(index + 1, 2));
            char* end = nullptr;
            const long value = std::strtol(code.c_str(), &end, 16);
            if (end == code.c_str() + 2) {
                out += static_cast<char>(value);
                index += 2;
                continue;
            }
        }
        out += text[index];
    }
    return out;
}

} // namespace

// "main.asm:12", the label as written, or the given address as "0x001f".
std::string trap::location() const {
    switch (kind) {
    case place::line:
        return file + ":" + std::to_string(line);
    case place::label:
        return label;
    case place::address:
        return hex4(given_address);
    }
    return "";
}

std::optional<std::pair<std::uint32_t, int>> resolve_line(const symbol_table& symbols, std::string_view file,
                                                          int line, std::string& why) {
    // The lowest address of the first line at or after `line` that has code.
    std::map<int, std::uint32_t> lines_with_code;
    for (const line_range& range : symbols.lines()) {
        if (same_file(range.file, file) && range.line >= line) {
            auto [at, inserted] = lines_with_code.emplace(range.line, range.first);
            if (!inserted) {
                at->second = std::min(at->second, range.first);
            }
        }
    }
    if (lines_with_code.empty()) {
        const bool known = std::any_of(symbols.lines().begin(), symbols.lines().end(),
                                       [&](const line_range& range) { return same_file(range.file, file); });
        // The reasons are checked in order: nothing loaded, no line table, a file the table never
        // names, and otherwise no code on or after the line.
        if (symbols.empty()) {
            why = "no program is loaded yet";
        } else if (symbols.lines().empty()) {
            why = "the program has no line table (assemble it with -s)";
        } else if (!known) {
            why = std::string(last_part(file)) + " is not part of the program";
        } else {
            why = "no code on or after line " + std::to_string(line);
        }
        return std::nullopt;
    }
    return std::make_pair(lines_with_code.begin()->second, lines_with_code.begin()->first);
}

int trap_book::add(trap entry, const symbol_table& symbols) {
    // Ids only grow, so a removed breakpoint's id is never given out again by this book.
    entry.id = next_id_++;
    resolve_one(entry, symbols);
    traps_.push_back(std::move(entry));
    return traps_.back().id;
}

bool trap_book::remove(int id) {
    auto at = std::find_if(traps_.begin(), traps_.end(), [id](const trap& each) { return each.id == id; });
    if (at == traps_.end()) {
        return false;
    }
    traps_.erase(at);
    return true;
}

void trap_book::remove_owned_by(const std::string& owner) {
    std::erase_if(traps_, [&](const trap& each) { return each.owner == owner; });
}

trap* trap_book::find(int id) {
    for (trap& each : traps_) {
        if (each.id == id) {
            return &each;
        }
    }
    return nullptr;
}

const trap* trap_book::find(int id) const {
    // Shares the search with the non-const overload.
    return const_cast<trap_book*>(this)->find(id);
}

void trap_book::resolve_one(trap& entry, const symbol_table& symbols) const {
    // Clears the previous result first, so a place that fails to resolve leaves no stale address.
    entry.address.reset();
    entry.note.clear();
    entry.resolved_line = 0;
    switch (entry.kind) {
    case trap::place::address:
        entry.address = entry.given_address;
        break;
    case trap::place::label: {
        const symbol* found = symbols.find(entry.label);
        // address_of also accepts "loop+2" or a plain number. The kind check applies only when the
        // text is an exact name, so a data label such as "count" is refused, while an offset form
        // passes.
        std::optional<std::uint32_t> address = symbols.address_of(entry.label);
        if (symbols.empty()) {
            entry.note = "no program is loaded yet";
        } else if (!address || (found != nullptr && found->kind != symbol_kind::code &&
                                found->kind != symbol_kind::macro_local)) {
            entry.note = "\"" + entry.label + "\" is not a code label of the program";
        } else {
            entry.address = *address;
        }
        break;
    }
    case trap::place::line: {
        std::string why;
        if (auto where = resolve_line(symbols, entry.file, entry.line, why)) {
            entry.address = where->first;
            entry.resolved_line = where->second;
            if (where->second != entry.line) {
                entry.note = "moved from line " + std::to_string(entry.line) + " to line " +
                             std::to_string(where->second) + ", the next line with code";
            }
        } else {
            entry.note = why;
        }
        break;
    }
    }
    // Applies to every kind of place: 4000h is refused even when the user gave it directly.
    if (entry.address && *entry.address > 0x3FFF) {
        entry.address.reset();
        entry.note = "the address lies beyond program memory (3FFFh)";
    }
    // The condition and log message are compiled even when the place did not resolve, so
    // condition_problem is always fresh.
    compile(entry, symbols);
}

std::vector<trap_change> trap_book::resolve(const symbol_table& symbols, const std::string& program) {
    std::vector<trap_change> changes;
    for (trap& entry : traps_) {
        const std::optional<std::uint32_t> before = entry.address;
        const std::string note_before = entry.note;
        // An entry without a program adopts the first program it is resolved with.
        if (entry.program.empty() && !program.empty()) {
            entry.program = std::string(stem(program));
        }
        // Stems are compared, so "counter.hex" and "out/counter.rom" count as one program. A
        // breakpoint of another program loses its address and says why.
        if (!program.empty() && stem(entry.program) != stem(program)) {
            entry.address.reset();
            entry.note = "belongs to the program " + std::string(stem(entry.program));
        } else {
            resolve_one(entry, symbols);
        }
        // Hit counts restart on every resolve, even for unchanged entries.
        entry.hit_count = 0;
        if (entry.address != before || entry.note != note_before) {
            changes.push_back({entry.id, before, entry.address, entry.note});
        }
    }
    return changes;
}

std::vector<trap*> trap_book::armed_at(std::uint32_t address) {
    std::vector<trap*> found;
    for (trap& each : traps_) {
        if (each.armed() && *each.address == address) {
            found.push_back(&each);
        }
    }
    return found;
}

std::vector<std::uint32_t> trap_book::armed_addresses() const {
    // The set drops duplicate addresses and sorts them.
    std::set<std::uint32_t> addresses;
    for (const trap& each : traps_) {
        if (each.armed()) {
            addresses.insert(*each.address);
        }
    }
    return {addresses.begin(), addresses.end()};
}

compiled_trap trap_book::compile(trap& entry, const symbol_table& symbols) {
    compiled_trap compiled;
    entry.condition_problem.clear();
    if (!entry.condition.empty()) {
        auto condition = trap_expression::compile(entry.condition, symbols, symbols.empty());
        if (auto* problem = std::get_if<expression_error>(&condition)) {
            entry.condition_problem = "condition: " + problem->describe();
        } else {
            compiled.condition = std::get<trap_expression>(std::move(condition));
        }
    }
    if (!entry.log_message.empty()) {
        auto message = trap_message::compile(entry.log_message, symbols, symbols.empty());
        if (auto* problem = std::get_if<expression_error>(&message)) {
            // A log-message problem replaces a condition problem, so only the later one is kept.
            entry.condition_problem = "log message: " + problem->describe();
        } else {
            compiled.message = std::get<trap_message>(std::move(message));
        }
    }
    return compiled;
}

// One line per breakpoint, e.g. "kind=line;file=main.asm;line=12;enabled=1". Empty optional fields
// are left out. The id, the hit count and the resolved address are not written.
void trap_book::save(std::ostream& out) const {
    for (const trap& each : traps_) {
        out << "kind="
            << (each.kind == trap::place::line    ? "line"
                : each.kind == trap::place::label ? "label"
                                                  : "address");
        switch (each.kind) {
        case trap::place::line:
            out << ";file=" << escape(each.file) << ";line=" << each.line;
            break;
        case trap::place::label:
            out << ";label=" << escape(each.label);
            break;
        case trap::place::address:
            out << ";address=" << hex4(each.given_address);
            break;
        }
        out << ";enabled=" << (each.enabled ? 1 : 0);
        if (!each.program.empty()) {
            out << ";program=" << escape(each.program);
        }
        if (!each.condition.empty()) {
            out << ";condition=" << escape(each.condition);
        }
        if (each.hits.how != hit_rule::kind::none) {
            out << ";hits=" << escape(each.hits.text());
        }
        if (!each.log_message.empty()) {
            out << ";log=" << escape(each.log_message);
        }
        out << "\n";
    }
}

void trap_book::load(std::istream& in, std::vector<std::string>& problems) {
    std::string text;
    int number = 0;
    // number counts blank lines too, so a problem's number is its line in the stream.
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (text.empty()) {
            continue;
        }
        std::map<std::string, std::string> fields;
        std::stringstream parts(text);
        std::string field;
        // Pieces without '=' are ignored, a repeated key keeps its last value, and unknown keys
        // are read but never used.
        while (std::getline(parts, field, ';')) {
            const std::size_t equals = field.find('=');
            if (equals != std::string::npos) {
                fields[field.substr(0, equals)] = unescape(field.substr(equals + 1));
            }
        }
        trap entry;
        const std::string kind = fields["kind"];
        std::string problem;
        if (kind == "line") {
            entry.kind = trap::place::line;
            entry.file = fields["file"];
            // A missing or non-numeric line gives 0, which the check below refuses.
            entry.line = std::atoi(fields["line"].c_str());
            if (entry.file.empty() || entry.line <= 0) {
                problem = "a line breakpoint needs a file and a line";
            }
        } else if (kind == "label") {
            entry.kind = trap::place::label;
            entry.label = fields["label"];
            if (entry.label.empty()) {
                problem = "a label breakpoint needs its label";
            }
        } else if (kind == "address") {
            std::optional<std::uint32_t> address = parse_address_number(fields["address"]);
            if (!address) {
                problem = "an address breakpoint needs its address";
            } else {
                entry.given_address = *address;
            }
        } else {
            problem = "unknown kind \"" + kind + "\"";
        }
        if (fields.contains("hits")) {
            if (std::optional<hit_rule> rule = hit_rule::parse(fields["hits"], problem)) {
                entry.hits = *rule;
            }
        }
        if (!problem.empty()) {
            problems.push_back("breakpoint " + std::to_string(number) + ": " + problem);
            continue;
        }
        // Enabled unless the field is exactly "0", so a missing field means enabled.
        entry.enabled = fields["enabled"] != "0";
        entry.program = fields["program"];
        entry.condition = fields["condition"];
        entry.log_message = fields["log"];
        // Added against an empty table: the entry gets a fresh id, and line and label places carry
        // "no program is loaded yet" until resolve runs.
        add(std::move(entry), symbol_table{});
    }
}

} // namespace cldb
