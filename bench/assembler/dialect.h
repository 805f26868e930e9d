// The four source syntaxes of the benchmark (marlox and the peers sdas8051, avra and gpasm): how each
// spells a statement, how many bytes each instruction takes and how much ROM its target chip has.
#pragma once

#include "bench/assembler/statement.h"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace assembler_bench {

class Dialect {
public:
    virtual ~Dialect() = default;

    // Short name, also the folder the source goes to.
    virtual std::string_view name() const = 0;
    virtual std::string_view file_name() const = 0;
    virtual int rom_size() const = 0;
    virtual int size(Operation operation) const = 0;
    // Where code of this size starts when the code counter stands at address (marlox puts page-end
    // fillers first); the instruction then ends at the returned address plus its size.
    virtual int placement(int address, int instruction_size) const {
        (void)instruction_size;
        return address;
    }
    // Where an origin line leaves the code counter. Only marlox needs the origin (its jumps must stay in
    // one 4K block); the peers get a line that keeps them where they are.
    virtual int origin(int address, int requested) const {
        (void)requested;
        return address;
    }

    virtual void header(std::ostream& out) const = 0;
    virtual void footer(std::ostream& out) const = 0;
    // Writes one statement; address is this dialect's code counter, for a no-op origin line.
    virtual void statement(std::ostream& out, const Statement& statement, int address) const = 0;
    virtual void macro_begin(std::ostream& out, const MacroDefinition& macro) const = 0;
    virtual void macro_end(std::ostream& out) const = 0;
    // How a macro body names parameter number index.
    virtual std::string parameter(const MacroDefinition& macro, std::size_t index) const = 0;
};

// marlox first, then the peers.
std::vector<std::unique_ptr<Dialect>> make_dialects();

struct RenderResult {
    long lines = 0;
    int code_bytes = 0; // where this dialect's code counter ends
    std::string error;  // empty when the code fits the dialect's ROM
};

// Writes the whole plan in one dialect, following the branches the generator chose so that the code
// counter, and the ROM check, match what the assembler will do.
RenderResult render(const Plan& plan, const Dialect& dialect, std::ostream& out);

} // namespace assembler_bench
