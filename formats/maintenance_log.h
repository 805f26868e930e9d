// The maintenance log: one line per flash or firmware operation (date, port, board versions before and
// after, file, result), appended so that a crash can cut short at most the line being written.
#pragma once

#include <ctime>
#include <string>

namespace cldb {

struct maintenance_record {
    std::string operation; // "flash fwrite firmware", ...
    std::string port;
    std::string before; // the board's module versions before, e.g. "firmware 01.02"
    std::string after;
    std::string file;
    std::string result; // "done", or what failed
};

// One line: UTC date and time, then the fields as "name=value" separated by tabs; tabs and line ends
// inside a value become spaces, so a line always stays one line.
std::string maintenance_line(const maintenance_record& record, std::time_t when);

// Appends the line with one write to a file opened for appending (created with its folders when
// missing) and flushes it to the disk. Returns empty, or what went wrong.
std::string append_maintenance_line(const std::string& path, const std::string& line);

} // namespace cldb
