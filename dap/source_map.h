// Source lines and program addresses for the client: the symbol file's line table read against the
// folder the program lies in, so an editor's absolute path of an .asm (or an INCLUDE'd file) finds its
// rows, and a breakpoint on a line without code moves to the next line that has some.
#pragma once

#include "engine/symbol_table.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace q8dap {

// A line with code: where a breakpoint asked for on `requested` lands.
struct resolved_line {
    int line = 0;
    // Every address the line emitted code at (a macro's body line once per expansion), lowest first.
    std::vector<std::uint32_t> addresses;
};

// A source position as the client sees it.
struct source_position {
    std::string path; // absolute
    std::string name; // the last path component
    int line = 0;
};

class source_map {
public:
    source_map() = default;
    // `folders`: where the table's relative file names may start (the symbol file's folder, the
    // program's); a name is taken from the first folder that has the file, else from the first folder.
    source_map(std::shared_ptr<const cldb::symbol_table> table, std::vector<std::string> folders);

    // The first line at or after `line` of that file with code, and its addresses; nothing when the
    // file is not the program's or has no code from there on.
    std::optional<resolved_line> resolve(const std::string& path, int line) const;
    // Where the byte at the address came from.
    std::optional<source_position> position_of(std::uint32_t address) const;
    // Whether the table knows the file at all.
    bool knows(const std::string& path) const;

    const cldb::symbol_table& table() const { return *table_; }

private:
    // The table's name of the file the client means: the same absolute path, else the same last path
    // component; empty when none matches.
    std::string table_name(const std::string& path) const;
    std::string absolute(const std::string& table_file) const;

    std::shared_ptr<const cldb::symbol_table> table_ = std::make_shared<const cldb::symbol_table>();
    std::vector<std::string> folders_;
};

} // namespace q8dap
