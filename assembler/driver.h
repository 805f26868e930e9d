#pragma once
// The assembler run: command line, configuration file, the two passes with what is reset between them,
// the output files, the closing report and the exit status.
#include <ostream>
#include <string>
#include <vector>

namespace marlox {

class FileSystem;

inline constexpr const char* kVersion = "2.04";
// A file's own name (without its folder) plus extension must fit the 128-byte name buffers.
inline constexpr std::size_t kMaxFileNameLength = 127;

// Bounds of one run that embedders (the fuzz target) may tighten.
struct RunLimits {
    long maxExpandedLines = 2'000'000;
};

// Runs one assembly; arguments without the program name. Returns the exit status.
int runAssembler(const std::vector<std::string>& arguments, FileSystem& files, std::ostream& out,
                 std::ostream& err, const RunLimits& limits = {});

// The exit status of a run that reached its end: the warning count, at least 1 when errors were
// reported, and never past 255 (where the status would wrap to 0).
int exitStatus(int warnings, int errors);

} // namespace marlox
