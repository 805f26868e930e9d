/*
 * Reads the assembler's symbol file and a listing's label table into a symbol_table, writes a
 * table back in symbol-file form, and derives a program's companion file names. read_symbol_file
 * needs "q8symbols 1" as its first line that is neither blank nor a comment. It adds symbol lines
 * to the table at once, but holds line entries aside until the end, because each entry names its
 * file by number and the file lines may come later. Any problem, of which at most ten are kept,
 * throws the whole table away. write_symbol_file numbers the files in order of first use and
 * writes the header, file lines, symbols and line entries in that order.
 */
#include "engine/symbol_file.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

namespace cldb {

namespace {

// Lines after the tenth problem are still parsed, but their problems are dropped; the table stays
// empty either way.
constexpr std::size_t max_problems = 10;

std::optional<std::uint32_t> hex_field(const std::string& word) {
    // At most 8 digits, so the value fits in 32 bits ("FFFFFFFF" at most). The digit check also
    // refuses a sign or an "0x" prefix, which stoul would otherwise accept.
    if (word.empty() || word.size() > 8) {
        return std::nullopt;
    }
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
}

std::optional<int> decimal_field(const std::string& word) {
    // At most 9 digits keeps stoi within int range (999999999 < 2^31), and the digit check refuses
    // a sign.
    if (word.empty() || word.size() > 9) {
        return std::nullopt;
    }
    for (char c : word) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return std::stoi(word);
}

// The rest of a line after `count` blank-separated words, as it is (a file name may hold blanks).
std::string rest_after_words(const std::string& line, int count) {
    // Each round skips blanks and then one word. If the line ends while skipping, nothing remains:
    // with count 2, "file 3 my prog.asm" gives "my prog.asm", and "file 3" gives "".
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) {
            return "";
        }
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? "" : line.substr(at);
}

bool is_valid_name(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '#' && c != '.') {
            return false;
        }
    }
    // Letters, digits, '_', '#' and '.' are allowed, but a leading digit is refused: "loop#2"
    // passes and "2loop" fails. A name therefore never starts the way parse_address_number's
    // numbers must.
    return !std::isdigit(static_cast<unsigned char>(name[0]));
}

} // namespace

symbol_table read_symbol_file(std::istream& in, std::vector<symbol_file_problem>& problems) {
    symbol_table table;
    // File number to name. A repeated number keeps the name given last.
    std::map<int, std::string> files;
    std::vector<std::pair<int, line_range>> pending_lines; // file number in `line`
    std::string text;
    int number = 0;
    bool header_seen = false;
    // Records the current line number, and stops adding once max_problems is reached.
    auto problem = [&](std::string message) {
        if (problems.size() < max_problems) {
            problems.push_back({number, std::move(message)});
        }
    };
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        std::istringstream words(text);
        std::string keyword;
        // Blank lines and lines whose first word begins with ';' are skipped, both before and
        // after the header.
        if (!(words >> keyword) || keyword[0] == ';') {
            continue;
        }
        if (!header_seen) {
            std::string version;
            words >> version;
            // The first meaningful line decides everything: a wrong keyword or version stops the
            // read at once with a single problem.
            if (keyword != "q8symbols") {
                problem("not a symbol file (the first line must be \"q8symbols 1\")");
                break;
            }
            if (version != "1") {
                problem("symbol file version " + version + " is not known (this debugger reads version 1)");
                break;
            }
            header_seen = true;
            continue;
        }
        if (keyword == "file") {
            std::string id;
            words >> id;
            std::optional<int> file_number = decimal_field(id);
            // The name is the rest of the line after "file N", so it may hold blanks; symbol names
            // cannot.
            std::string name = rest_after_words(text, 2);
            if (!file_number || name.empty()) {
                problem("a file line is \"file NUMBER NAME\"");
                continue;
            }
            files[*file_number] = name;
        } else if (keyword == "symbol") {
            std::string kind, value, name, extra;
            words >> kind >> value >> name;
            std::optional<symbol_kind> parsed_kind = kind_from_word(kind);
            std::optional<std::uint32_t> address = hex_field(value);
            // Succeeding in reading a fourth word means the line has too many fields, so it is
            // refused.
            if (!parsed_kind || !address || !is_valid_name(name) || (words >> extra)) {
                problem("a symbol line is \"symbol KIND HEXVALUE NAME\" (KIND code, data, constant or "
                        "macro-local)");
                continue;
            }
            table.add(symbol{name, *address, *parsed_kind});
        } else if (keyword == "line") {
            std::string first, last, file, line, extra;
            words >> first >> last >> file >> line;
            std::optional<std::uint32_t> from = hex_field(first);
            std::optional<std::uint32_t> to = hex_field(last);
            std::optional<int> file_number = decimal_field(file);
            std::optional<int> line_number = decimal_field(line);
            // FIRST equal to LAST is allowed (a single byte); a reversed range is refused.
            if (!from || !to || !file_number || !line_number || *to < *from || (words >> extra)) {
                problem("a line entry is \"line FIRST LAST FILE LINE\" (hex addresses, FIRST <= LAST)");
                continue;
            }
            // The file name stays empty until every file line has been read.
            pending_lines.push_back({*file_number, line_range{*from, *to, "", *line_number}});
        }
        // Other keywords are left for later versions to add.
    }
    if (problems.empty() && !header_seen) {
        problems.push_back({0, "the file is empty"});
    }
    // Runs even after earlier problems, so line entries that name an undefined file are still
    // reported, up to the cap.
    for (auto& [file_number, range] : pending_lines) {
        auto file = files.find(file_number);
        if (file == files.end()) {
            if (problems.size() < max_problems) {
                problems.push_back({0, "a line entry names file " + std::to_string(file_number) +
                                           ", which no file line defines"});
            }
            continue;
        }
        range.file = file->second;
        table.add(std::move(range));
    }
    // All or nothing: one problem anywhere returns an empty table.
    if (!problems.empty()) {
        return symbol_table{};
    }
    return table;
}

// Skips everything up to the line containing "SYMBOLIC REFERENCE TABLE". After that, each row
// whose first word is hex digits, then 'H', then at most one mark character gives a symbol; every
// other row is skipped.
symbol_table read_listing_labels(std::istream& in) {
    symbol_table table;
    std::string text;
    bool in_table = false;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (!in_table) {
            in_table = text.find("SYMBOLIC REFERENCE TABLE") != std::string::npos;
            continue;
        }
        // " Value  Label   # Uses", then rows like "   17H  bump   1" ('=' constant, '+' data RAM).
        std::istringstream words(text);
        std::string value, name, uses;
        if (!(words >> value)) {
            continue;
        }
        std::size_t h = value.find('H');
        // 'H' is not a hex digit, so the first 'H' ends the digits. With no 'H', or nothing before
        // it, the row is no symbol row; the column heading "Value" is skipped here.
        if (h == std::string::npos || h == 0) {
            continue;
        }
        std::optional<std::uint32_t> address = hex_field(value.substr(0, h));
        std::string mark = value.substr(h + 1);
        // "17H" has no mark and "20H=" has the mark '='; anything longer after the 'H' is refused.
        if (!address || mark.size() > 1) {
            continue;
        }
        if (mark.empty()) {
            // The mark column may hold a blank: the name follows.
            mark = " ";
        }
        if (!(words >> name) || !is_valid_name(name)) {
            continue;
        }
        symbol_kind kind = symbol_kind::code;
        // '=' gives a constant and '+' gives data. Otherwise a '#' in the name makes a macro-local
        // label, and anything else is code.
        if (mark == "=") {
            kind = symbol_kind::constant;
        } else if (mark == "+") {
            kind = symbol_kind::data;
        } else if (name.find('#') != std::string::npos) {
            kind = symbol_kind::macro_local;
        }
        table.add(symbol{name, *address, kind});
    }
    return table;
}

// Only a dot in the last '/' component that is not that component's first character counts as an
// extension. "prog.hex" gives "prog.sym", "dir.v2/prog" gives "dir.v2/prog.sym", and ".hidden"
// gives ".hidden.sym".
std::string companion_file(const std::string& program_file, const std::string& extension) {
    std::size_t slash = program_file.find_last_of('/');
    std::size_t dot = program_file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return program_file + extension;
    }
    return program_file.substr(0, dot) + extension;
}

void write_symbol_file(std::ostream& out, const symbol_table& table) {
    out << "q8symbols 1\n";
    std::map<std::string, int> numbers;
    for (const line_range& range : table.lines()) {
        // emplace succeeds only the first time a file appears, so files are numbered from 1 in
        // order of first use: files a, b, a get 1, 2, 1, and only two file lines are written.
        if (numbers.emplace(range.file, static_cast<int>(numbers.size()) + 1).second) {
            out << "file " << numbers[range.file] << ' ' << range.file << '\n';
        }
    }
    char value[16];
    for (const symbol& entry : table.symbols()) {
        // Padded to at least four upper-case digits; a larger value prints in full, and hex_field
        // reads up to eight.
        std::snprintf(value, sizeof value, "%04X", entry.address);
        out << "symbol " << kind_word(entry.kind) << ' ' << value << ' ' << entry.name << '\n';
    }
    char span[32];
    for (const line_range& range : table.lines()) {
        std::snprintf(span, sizeof span, "%04X %04X", range.first, range.last);
        // Every range's file was numbered in the first loop, so this lookup never adds a new
        // entry.
        out << "line " << span << ' ' << numbers[range.file] << ' ' << range.line << '\n';
    }
}

} // namespace cldb
