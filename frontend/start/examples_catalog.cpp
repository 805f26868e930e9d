/*
 * Finds the example programs and gives each a one-line description. example_folders lists the
 * candidate folders that exist, nearest first and without duplicates. list_examples walks them in
 * that order and keeps the first .asm of each name. It reads that file's opening ';' comment
 * through opening_comment, and example_description shortens the comment to one line. The std::map
 * keyed by name gives the result its sorted order.
 */
#include "frontend/start/examples_catalog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

namespace nimbrel {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Strips spaces, tabs and carriage returns from both ends; the \r covers CRLF lines read by
// getline. An all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The opening comment block joined into one text (its lines are one paragraph).
std::string opening_comment(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::string text;
    // A description is in the first few lines or not at all; a long file is not read to its end.
    for (int count = 0; count < 8 && std::getline(in, line); ++count) {
        const std::string part = trimmed(line);
        // Blank lines before the comment are skipped. Once the comment has started, a blank line
        // or any line not starting with ';' ends it.
        if (part.empty() && text.empty()) {
            continue;
        }
        // A line made only of semicolons also ends the block, because start is npos.
        const auto start = part.find_first_not_of(';');
        if (!part.starts_with(';') || start == std::string::npos) {
            break;
        }
        const std::string words = trimmed(part.substr(start));
        if (words.empty()) {
            break;
        }
        // The first piece is prefixed with "; " so the joined text still starts with a semicolon,
        // as example_description requires. For example, ";; counter.asm - counts" and "; a RAM
        // byte" become "; counter.asm - counts a RAM byte".
        text += text.empty() ? "; " + words : " " + words;
    }
    return text;
}

} // namespace

// A candidate is added only if it is a folder, and only once in its weakly_canonical form. So the
// source folder is dropped when it resolves to the installation's folder.
std::vector<std::string> example_folders(const std::string& program_directory) {
    std::vector<std::string> folders;
    auto add = [&folders](const fs::path& folder) {
        if (!is_folder(folder)) {
            return;
        }
        std::error_code error;
        const std::string canonical = fs::weakly_canonical(folder, error).string();
        if (std::find(folders.begin(), folders.end(), canonical) == folders.end()) {
            folders.push_back(canonical);
        }
    };
    if (!program_directory.empty()) {
        // For a program in <prefix>/bin this is <prefix>/share/doc/q8tools/examples.
        add(fs::path(program_directory) / ".." / "share" / "doc" / "q8tools" / "examples");
    }
#if defined(Q8_BUILD_PROGRAM_DIR) && defined(Q8_SOURCE_EXAMPLES)
    // Run from the build tree, the examples are the source tree's.
    std::error_code error;
    if (!program_directory.empty() &&
        fs::equivalent(fs::path(program_directory), fs::path(Q8_BUILD_PROGRAM_DIR), error)) {
        add(fs::path(Q8_SOURCE_EXAMPLES));
    }
#endif
    return folders;
}

std::vector<example_program> list_examples(const std::vector<std::string>& folders) {
    std::map<std::string, example_program> found;
    for (const std::string& folder : folders) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const fs::path& file = it->path();
            std::error_code kind_error;
            if (file.extension() != ".asm" || !fs::is_regular_file(file, kind_error)) {
                continue;
            }
            const std::string name = file.stem().string();
            // The check comes before the file is read, so a shadowed copy's comment is never read.
            if (found.contains(name)) {
                continue;
            }
            found[name] = {name, file.string(), example_description(opening_comment(file))};
        }
    }
    std::vector<example_program> examples;
    for (auto& [name, example] : found) {
        examples.push_back(std::move(example));
    }
    return examples;
}

// Worked case: "; counter.asm - counts a RAM byte. Press F5." loses its ';', then the part up to "
// - ", then everything from ". ". Capitalised, it gives "Counts a RAM byte". Text without a
// leading ';' gives an empty description.
std::string example_description(const std::string& comment) {
    std::string text = trimmed(comment);
    if (!text.starts_with(';')) {
        return {};
    }
    text = trimmed(text.substr(text.find_first_not_of(';')));
    // "name.asm - what it does": the file name is the list's own column.
    if (const auto dash = text.find(" - ");
        dash != std::string::npos && text.substr(0, dash).ends_with(".asm")) {
        text = trimmed(text.substr(dash + 3));
    }
    if (const auto stop = text.find(". "); stop != std::string::npos) {
        text = text.substr(0, stop);
    }
    if (text.ends_with('.')) {
        text.pop_back();
    }
    // One line in a list: a long first sentence keeps what comes before its colon, else its first words.
    constexpr std::size_t longest = 90;
    // Over 90 characters, a colon at index 90 or earlier cuts the text there. Otherwise it is cut
    // at the last space at or before index 87, or hard at 87 when there is none, and "..." is
    // added, so the result stays within 90.
    if (text.size() > longest) {
        if (const auto colon = text.find(": "); colon != std::string::npos && colon <= longest) {
            text = text.substr(0, colon);
        } else {
            const auto space = text.rfind(' ', longest - 3);
            text = text.substr(0, space == std::string::npos ? longest - 3 : space) + "...";
        }
    }
    if (!text.empty()) {
        // The unsigned char cast keeps toupper defined for bytes above 127.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

} // namespace nimbrel
