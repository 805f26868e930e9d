// Writes one benchmark source of about the given size for marlox and an equivalent one for each peer
// assembler, each in a folder named after it, and prints one line per source for the runner.
#include "bench/assembler/dialect.h"
#include "bench/assembler/source_plan.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Upper bound for both --lines and --fill-lines; read_count enforces it, and the usage text and
// error message quote it.
constexpr long max_lines = 10'000'000;

const char* const usage = "usage: generate_assembler_sources --lines N [--fill-lines M] --output FOLDER\n"
                          "  N        about how many lines each source gets (100 to 10000000)\n"
                          "  M        the line count at which the code fills marlox's ROM (default N);\n"
                          "           give the largest size to every run so all sizes share one mix\n"
                          "  FOLDER   receives marlox/, sdas8051/, avra/ and gpasm/ with one source each\n";

// Accepts only a whole decimal number from 100 to max_lines with nothing after it: "2500" passes,
// "2500x" fails the end check, "99" and "-5" fail the range check.
bool read_count(std::string_view text, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 100 && value <= max_lines;
}

// Writes beside the target and renames, so a failed run never leaves half a source behind.
bool write_file(const std::filesystem::path& path, const std::string& text, std::string& error) {
    // The partial file sits beside the target, so the rename stays within one folder.
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // Checked after close, so a failure while flushing the last buffered bytes also counts as
        // a failed write.
        if (!out) {
            error = "cannot write " + partial.string();
            std::filesystem::remove(partial);
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(partial, path, code);
    if (code) {
        error = "cannot rename " + partial.string() + ": " + code.message();
        std::filesystem::remove(partial);
        return false;
    }
    return true;
}

} // namespace

// Reads the flags, builds one plan against marlox and renders it once for each dialect. It exits
// with 2 for bad arguments and 1 for a folder, render or write failure; sources already written
// for earlier dialects remain.
int main(int argc, char** argv) {
    assembler_bench::PlanOptions options;
    std::filesystem::path output;
    bool have_lines = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        const bool has_value = index + 1 < argc;
        // A flag given as the last argument has no value, so it falls through to the bad-argument
        // branch.
        if ((argument == "--lines" || argument == "--fill-lines") && has_value) {
            const std::string_view value = argv[++index];
            long& count = argument == "--lines" ? options.lines : options.fill_lines;
            if (!read_count(value, count)) {
                std::cerr << "generate_assembler_sources: " << argument << " takes a line count from 100 to "
                          << max_lines << ", not '" << value << "'\n";
                return 2;
            }
            // Only --lines is required; an unset --fill-lines stays 0, and the planner then uses
            // lines instead.
            have_lines = have_lines || argument == "--lines";
        } else if (argument == "--output" && has_value) {
            output = argv[++index];
        } else {
            std::cerr << "generate_assembler_sources: bad argument '" << argument << "'\n" << usage;
            return 2;
        }
    }
    if (!have_lines || output.empty()) {
        std::cerr << usage;
        return 2;
    }

    const auto dialects = assembler_bench::make_dialects();
    // Only marlox's sizes shape the plan; every dialect then renders the same statements.
    const assembler_bench::Plan plan = assembler_bench::make_plan(options, *dialects.front());
    for (const auto& dialect : dialects) {
        const std::filesystem::path folder = output / std::string(dialect->name());
        std::error_code code;
        std::filesystem::create_directories(folder, code);
        if (code) {
            std::cerr << "generate_assembler_sources: cannot create " << folder.string() << ": "
                      << code.message() << "\n";
            return 1;
        }
        std::string text;
        {
            std::ostringstream out;
            // A dialect whose code overruns its ROM stops the run before its file is written.
            const auto result = assembler_bench::render(plan, *dialect, out);
            if (!result.error.empty()) {
                std::cerr << "generate_assembler_sources: " << result.error << "\n";
                return 1;
            }
            text = out.str();
            const std::filesystem::path path = folder / std::string(dialect->file_name());
            std::string error;
            if (!write_file(path, text, error)) {
                std::cerr << "generate_assembler_sources: " << error << "\n";
                return 1;
            }
            // The runner reads four fields per line: dialect name, line count, code bytes and
            // path.
            std::cout << dialect->name() << " " << result.lines << " " << result.code_bytes << " "
                      << path.string() << "\n";
        }
    }
    return 0;
}
