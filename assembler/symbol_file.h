#pragma once
// The symbol file written on request beside the listing, ROM and HEX files: every label with its value
// and kind, and the line table from emitted byte ranges to source lines (docs/file-formats.md).
#include <string>
#include <vector>

namespace marlox {

struct Session;

// One run of bytes that one source line emitted; macro expansions count for the invocation's line.
struct LineRange {
    int first = 0;
    int last = 0;
    int file = 0; // index into LineTable::files
    int line = 0;
};

class LineTable {
public:
    // Takes the addresses the last statement stored and records them under that file and line.
    void record(std::vector<int>& emitted, const std::string& file, int line);

    const std::vector<std::string>& files() const { return files_; }
    const std::vector<LineRange>& ranges() const { return ranges_; }

private:
    std::vector<std::string> files_;
    std::vector<LineRange> ranges_;
};

// The text of the symbol file for the run's labels and line table.
std::string symbolFileText(const Session& session);

} // namespace marlox
