// Reading a program's symbols: the assembler's symbol file (docs/file-formats.md), or, when a program
// has none, the label table at the end of its listing. Both read from a stream; opening files is the
// caller's (it checks them first).
#pragma once

#include "engine/symbol_table.h"

#include <istream>
#include <string>
#include <vector>

namespace cldb {

struct symbol_file_problem {
    int line = 0; // 0: the file as a whole
    std::string message;
};

// Reads a symbol file. On any problem the table is left empty and the problems say why (every
// malformed line, at most 10); a symbol file is taken whole or not at all.
symbol_table read_symbol_file(std::istream& in, std::vector<symbol_file_problem>& problems);

// The labels of a listing's "SYMBOLIC REFERENCE TABLE" (no line table). A listing without that table
// gives an empty table.
symbol_table read_listing_labels(std::istream& in);

// The names a program's companions have: "prog.hex" -> "prog.sym" and "prog.lst" (the extension of the
// last path component is replaced; a name without one gets the suffix added).
std::string companion_file(const std::string& program_file, const std::string& extension);

// Writes the table in the symbol file's form (the debugger's own copy, and the tests' round trip).
void write_symbol_file(std::ostream& out, const symbol_table& table);

} // namespace cldb
