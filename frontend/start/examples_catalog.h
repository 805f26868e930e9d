// The example programs a user can open with one click: the .asm files of the installation's examples
// folder (and of the source tree when the program runs from its build folder), each with the one-line
// description its first comment gives.
#pragma once

#include <string>
#include <vector>

namespace nimbrel {

struct example_program {
    std::string name;        // the file name without ".asm", e.g. "counter"
    std::string path;        // the .asm file
    std::string description; // one line, from the file's first comment; empty when it has none
};

// The folders examples are looked for in, nearest first, for a program in `program_directory`: the
// installation's (share/doc/q8tools/examples beside bin/) and, for a program of the build tree, the
// source tree's. Only folders that exist are returned.
std::vector<std::string> example_folders(const std::string& program_directory);

// Every example of the folders, sorted by name; a name found in two folders is the nearer folder's.
std::vector<example_program> list_examples(const std::vector<std::string>& folders);

// The description in an opening comment such as "; counter.asm - counts a RAM byte ...": the text after
// the file name and its dash, up to the end of the first sentence, shortened to fit one line.
std::string example_description(const std::string& comment);

} // namespace nimbrel
