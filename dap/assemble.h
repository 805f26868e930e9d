// A launch given an .asm assembles it first: the assembler runs in the source's folder with its symbol
// file switch, and its messages come back for the client's output.
#pragma once

#include <string>

namespace q8dap {

struct assembly {
    bool ok = false;
    std::string messages; // what the assembler printed, or why it could not run
};

// Runs `marlox` (a path, or a name looked up in PATH) on the source; ok when it ended with status 0 and
// left the .hex beside the source.
assembly assemble(const std::string& marlox, const std::string& source);

} // namespace q8dap
