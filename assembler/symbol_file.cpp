/*
 * Produces the text of the symbol file for a debugger. During pass 2, processFile hands
 * LineTable::record the addresses that each source line emitted. LineTable keeps them as merged
 * address ranges, along with a list of file names. symbolFileText then writes a header, the files
 * numbered from 1, each label defined in pass 2 with its kind and value, and the line ranges that
 * refer to those file numbers.
 */
#include "assembler/symbol_file.h"

#include "assembler/driver.h"
#include "assembler/session.h"

#include <algorithm>
#include <cstdio>

namespace marlox {

// Sorting and dropping duplicates turns {12h, 10h, 11h, 11h} into 10h, 11h, 12h. These grow into
// one range, 0010 to 0012, because each address follows the last range of the same file and line;
// a gap or another line starts a new range.
void LineTable::record(std::vector<int>& emitted, const std::string& file, int line) {
    if (emitted.empty()) {
        return;
    }
    auto known = std::find(files_.begin(), files_.end(), file);
    const int fileIndex = static_cast<int>(known - files_.begin());
    if (known == files_.end()) {
        files_.push_back(file);
    }
    std::sort(emitted.begin(), emitted.end());
    emitted.erase(std::unique(emitted.begin(), emitted.end()), emitted.end());
    for (int address : emitted) {
        LineRange* last = ranges_.empty() ? nullptr : &ranges_.back();
        if (last != nullptr && last->file == fileIndex && last->line == line && last->last + 1 == address) {
            last->last = address;
        } else {
            ranges_.push_back({address, address, fileIndex, line});
        }
    }
    emitted.clear();
}

namespace {

// The mark is tested before the name, so a constant whose name holds '#' still counts as a
// constant.
const char* kindOf(const Label& label) {
    if (label.mark == '=') {
        return "constant";
    }
    if (label.mark == '+') {
        return "data";
    }
    return label.name.find('#') != std::string::npos ? "macro-local" : "code";
}

void appendSymbol(std::string& text, const Label& label, const std::string& name) {
    char value[16];
    // At least four hex digits are written: a value of -1 becomes FFFFFFFF, which the 16-byte
    // buffer still holds.
    std::snprintf(value, sizeof value, "%04X", static_cast<unsigned>(label.value));
    text += "symbol ";
    text += kindOf(label);
    text += ' ';
    text += value;
    text += ' ';
    text += name;
    text += '\n';
}

} // namespace

std::string symbolFileText(const Session& session) {
    std::string text =
        "q8symbols 1\n; marlox " + std::string(kVersion) + ", product " + session.product->id + "\n";
    const LineTable& lines = session.lineTable;
    for (std::size_t i = 0; i < lines.files().size(); ++i) {
        text += "file " + std::to_string(i + 1) + ' ' + lines.files()[i] + '\n';
    }
    for (const auto& [name, label] : session.labels.globals()) {
        if (!label.definedPass2) {
            continue;
        }
        appendSymbol(text, label, name);
        // A local label ".next" of the scope "loop" is "loop.next" to the debugger.
        for (const auto& [localName, local] : label.locals) {
            if (local.definedPass2) {
                appendSymbol(text, local, name + localName);
            }
        }
    }
    char range[32];
    for (const LineRange& entry : lines.ranges()) {
        std::snprintf(range, sizeof range, "line %04X %04X ", static_cast<unsigned>(entry.first),
                      static_cast<unsigned>(entry.last));
        text += range + std::to_string(entry.file + 1) + ' ' + std::to_string(entry.line) + '\n';
    }
    return text;
}

} // namespace marlox
