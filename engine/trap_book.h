// The user's breakpoints as set: on a source line, a label or an address, each with its condition, hit
// rule and log message. Where each sits now is resolved from the program's symbols after every download.
#pragma once

#include "engine/symbol_table.h"
#include "engine/trap_expression.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cldb {

struct trap {
    enum class place { line, label, address } kind = place::address;
    int id = 0;
    std::string file; // place::line: as the user gave it
    int line = 0;
    std::string label; // place::label
    std::uint32_t given_address = 0;
    std::string program; // the program the breakpoint belongs to (its file name), empty: any
    bool enabled = true;
    std::string condition;   // empty: always
    hit_rule hits;           // kind::none: every hit
    std::string log_message; // not empty: a logpoint, which prints and goes on
    std::string owner;       // who set it: empty for the console's words, else a front end's own tag

    // Where it is now, after the last resolution; nothing when unresolved (then `note` says why).
    std::optional<std::uint32_t> address;
    int resolved_line = 0; // place::line: the line it sits on now (a later one when its line lost code)
    std::string note;      // why unresolved, or "moved from line 12 to line 14"
    std::string condition_problem; // the condition or message does not compile against the symbols
    std::uint64_t hit_count = 0;   // times the condition held since it was set or the program loaded

    // "counter.asm:22", "done", "0x0014".
    std::string location() const;
    bool plain() const {
        return condition.empty() && hits.how == hit_rule::kind::none && log_message.empty();
    }
    bool armed() const { return enabled && address.has_value(); }
};

// What a resolution changed for one breakpoint, for the front ends' events.
struct trap_change {
    int id = 0;
    std::optional<std::uint32_t> old_address, new_address;
    std::string note;
};

// The compiled condition and message of one armed breakpoint.
struct compiled_trap {
    std::optional<trap_expression> condition;
    std::optional<trap_message> message;
};

class trap_book {
public:
    // Adds a breakpoint (its id is assigned) and resolves it against `symbols`; returns its id.
    int add(trap entry, const symbol_table& symbols);
    bool remove(int id);
    // Removes every breakpoint of that owner.
    void remove_owned_by(const std::string& owner);
    trap* find(int id);
    const trap* find(int id) const;
    const std::vector<trap>& traps() const { return traps_; }
    bool empty() const { return traps_.empty(); }

    // Resolves every breakpoint again (after a download of `program`): lines through the line table,
    // labels through the symbols; hit counts start again. A breakpoint of another program stays
    // unresolved. Returns what moved, resolved or lost its place.
    std::vector<trap_change> resolve(const symbol_table& symbols, const std::string& program);
    // Resolves one (after an edit) without touching the others.
    void resolve_one(trap& entry, const symbol_table& symbols) const;

    // The enabled, resolved breakpoints at `address`.
    std::vector<trap*> armed_at(std::uint32_t address);
    // Every address an enabled breakpoint sits on.
    std::vector<std::uint32_t> armed_addresses() const;

    // Compiles a breakpoint's condition and message against the symbols; sets condition_problem.
    static compiled_trap compile(trap& entry, const symbol_table& symbols);

    // The workspace form: one line per breakpoint, "key=value;..." fields; read back by load(), which
    // skips lines it cannot read (and says which in `problems`).
    void save(std::ostream& out) const;
    void load(std::istream& in, std::vector<std::string>& problems);

private:
    std::vector<trap> traps_;
    int next_id_ = 1;
};

// Resolves FILE:LINE through the line table: the line itself, else the next line of that file with code.
// Nothing (and `why`) when the file has no code in the table or nothing at or after the line.
std::optional<std::pair<std::uint32_t, int>> resolve_line(const symbol_table& symbols, std::string_view file,
                                                          int line, std::string& why);

} // namespace cldb
