// What the user keeps between runs beside the board's own state: breakpoints disabled for now (removed
// from the board, remembered here) and the watch list; both are saved with the workspace.
#pragma once

#include "base/simple_subject.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbrel {

// How a watch shows its value.
enum class watch_width { byte, word };
enum class watch_format { hex, decimal, character };

struct watch_entry {
    std::string expression; // an address or a symbol, as the user typed it
    watch_width width = watch_width::byte;
    watch_format format = watch_format::hex;

    bool operator==(const watch_entry&) const = default;
};

class debug_session : public cldb::simple_subject {
public:
    // --- Disabled breakpoints (observers are told on every change).
    const std::set<std::uint32_t>& disabled_breakpoints() const { return disabled_; }
    bool is_disabled(std::uint32_t address) const { return disabled_.count(address) != 0; }
    void add_disabled(std::uint32_t address);
    void remove_disabled(std::uint32_t address);

    // --- Watches, in the order shown.
    const std::vector<watch_entry>& watches() const { return watches_; }
    void add_watch(watch_entry entry);
    void replace_watch(std::size_t index, watch_entry entry);
    void remove_watch(std::size_t index);

    // Forgets both lists (a workspace closed or another one opened).
    void clear();

    // The workspace text of each list: "0x0014 0x0020" and one "expression|byte|hex" per watch. Reading
    // skips what it cannot understand and keeps the rest.
    std::string disabled_text() const;
    void set_disabled_text(const std::string& text);
    static std::string watch_text(const watch_entry& entry);
    static std::optional<watch_entry> parse_watch(const std::string& text);

    static const char* width_name(watch_width width);
    static const char* format_name(watch_format format);

private:
    std::set<std::uint32_t> disabled_;
    std::vector<watch_entry> watches_;
};

} // namespace nimbrel
