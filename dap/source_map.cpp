/*
 * Translates between the client's file paths and the symbol table's line rows. table_name finds
 * the table's own spelling of a client path, and resolve and knows build on it. position_of goes
 * the other way, from an address through line_of to an absolute path. absolute anchors relative
 * table names in folders_, and both sides pass through normal before they are compared. Each
 * lookup scans every line row, and nothing is cached between calls.
 */
#include "dap/source_map.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace q8dap {

namespace {

// weakly_canonical resolves the part of the path that exists and keeps the rest; if it reports an
// error, the purely lexical form is used, so a missing path still yields a comparable string.
std::string normal(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
    return (error ? path.lexically_normal() : result).string();
}

} // namespace

// A null table is replaced by an empty one, so table_ is never null and every lookup simply finds
// nothing.
source_map::source_map(std::shared_ptr<const cldb::symbol_table> table, std::vector<std::string> folders)
    : table_(table ? std::move(table) : std::make_shared<const cldb::symbol_table>()),
      folders_(std::move(folders)) {}

std::string source_map::absolute(const std::string& table_file) const {
    std::filesystem::path file(table_file);
    if (!file.is_relative() || folders_.empty()) {
        return normal(file);
    }
    for (const std::string& folder : folders_) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path(folder) / file, error)) {
            return normal(std::filesystem::path(folder) / file);
        }
    }
    return normal(std::filesystem::path(folders_.front()) / file);
}

std::string source_map::table_name(const std::string& path) const {
    const std::string wanted = normal(path);
    const std::string wanted_name = std::filesystem::path(path).filename().string();
    std::string by_name;
    // An exact absolute match returns at once. A match by last component only is remembered, and
    // only the first such row; it is used if no exact match follows.
    for (const cldb::line_range& range : table_->lines()) {
        if (absolute(range.file) == wanted) {
            return range.file;
        }
        if (by_name.empty() && std::filesystem::path(range.file).filename().string() == wanted_name) {
            by_name = range.file;
        }
    }
    return by_name;
}

bool source_map::knows(const std::string& path) const {
    return !table_name(path).empty();
}

std::optional<resolved_line> source_map::resolve(const std::string& path, int line) const {
    const std::string name = table_name(path);
    if (name.empty()) {
        return std::nullopt;
    }
    int best = std::numeric_limits<int>::max();
    for (const cldb::line_range& range : table_->lines()) {
        if (range.file == name && range.line >= line && range.line < best) {
            best = range.line;
        }
    }
    if (best == std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    resolved_line result{best, {}};
    for (const cldb::line_range& range : table_->lines()) {
        if (range.file == name && range.line == best) {
            result.addresses.push_back(range.first);
        }
    }
    std::sort(result.addresses.begin(), result.addresses.end());
    return result;
}

std::optional<source_position> source_map::position_of(std::uint32_t address) const {
    std::optional<cldb::source_line> line = table_->line_of(address);
    if (!line) {
        return std::nullopt;
    }
    std::string path = absolute(line->file);
    return source_position{path, std::filesystem::path(path).filename().string(), line->line};
}

} // namespace q8dap
