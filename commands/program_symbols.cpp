/*
 * Finds the symbols for a program and installs them in the debug record, then sends
 * notify_symbols. The ".sym" companion file is read first; its problems are printed, and if there
 * are any, none of its symbols are kept. Without a usable symbol file, the labels of the ".lst"
 * listing are used, and if that cannot be read either, the table is left empty. Each path is
 * vetted by companion_problem for existence, regular type and size, and a missing symbol file
 * prints nothing.
 */
#include "commands/program_symbols.h"

#include "engine/symbol_file.h"
#include "formats/safe_files.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace cldb {

namespace {

// Symbol files and listings of the largest programs stay far below this; a bigger one is not ours.
constexpr std::uintmax_t max_companion_bytes = 64u << 20;

// Empty when the file can be read, else why not; a file that does not exist gives "missing".
std::string companion_problem(const std::string& path) {
    // The error_code overloads keep filesystem errors from throwing; a path whose existence cannot
    // be checked also counts as missing.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return "missing";
    }
    if (std::string problem = regular_file_problem(path); !problem.empty()) {
        return problem;
    }
    // 64u << 20 is 67,108,864 bytes; a size that cannot be read also gives this message.
    if (std::filesystem::file_size(path, error) > max_companion_bytes || error) {
        return "larger than 64 MB";
    }
    return "";
}

} // namespace

void load_program_symbols(engine_context& context, const std::string& program_file) {
    auto table = std::make_shared<symbol_table>();
    const std::string symbol_path = companion_file(program_file, ".sym");
    std::string problem = companion_problem(symbol_path);
    bool loaded = false;
    if (problem.empty()) {
        std::ifstream in(symbol_path, std::ios::binary);
        std::vector<symbol_file_problem> problems;
        *table = read_symbol_file(in, problems);
        for (const symbol_file_problem& each : problems) {
            context.console() << "pload: " << symbol_path;
            if (each.line > 0) {
                context.console() << "(" << each.line << ")";
            }
            context.console() << ": " << each.message << "\n";
        }
        if (problems.empty()) {
            table->set_origin(symbol_path);
            loaded = true;
        } else {
            context.console() << "pload: the symbols of " << symbol_path << " were not loaded\n";
        }
    } else if (problem != "missing") {
        context.console() << "pload: " << symbol_path << ": " << problem << "\n";
    }
    if (!loaded) {
        const std::string listing_path = companion_file(program_file, ".lst");
        if (companion_problem(listing_path).empty()) {
            std::ifstream in(listing_path, std::ios::binary);
            *table = read_listing_labels(in);
            // A listing without labels leaves the origin empty.
            table->set_origin(table->empty() ? "" : listing_path);
        } else {
            *table = symbol_table{};
        }
    }
    // The table is installed even when it is empty.
    context.record().debug().set_symbols(std::move(table));
    context.notify(notify_symbols);
}

} // namespace cldb
