// Reading a program image file (.rom, Intel HEX, S-records) for download: the format choice, a reader
// that walks the file line by line with line numbers, and a check of a whole file before anything is sent.
#pragma once

#include "formats/asc_record.h"
#include "formats/text_lines.h"

#include <cstdint>
#include <fstream>
#include <istream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cldb {

enum class image_format { unknown, rom, intel_hex, s_record };

// A name ending in ".rom" in any letter case gives .rom lines; otherwise a first line that begins with
// 'S' gives S-records and one that begins with ':' Intel HEX.
image_format choose_image_format(std::string_view file_name, std::string_view first_line);
const char* image_format_name(image_format format);
// A fresh line reader of the format, or null for an unknown format.
std::unique_ptr<asc_record> make_line_reader(image_format format);

// Walks a program image file. Usage:
//     image_file_reader reader(name);
//     while (reader.next()) { if (!reader.record().valid()) ...reader.line_number(), record().error()... }
//     if (!reader.error().empty()) ...the file could not be read, or it ends badly...
class image_file_reader {
public:
    static constexpr std::size_t max_line_length = 1024;

    // Opens the file and reads its first line to choose the format.
    explicit image_file_reader(const std::string& file_name);
    // Reads from a stream the caller keeps open; the name only chooses the format.
    image_file_reader(std::istream& stream, std::string_view file_name);

    bool is_open() const { return stream_ != nullptr; }
    image_format format() const { return format_; }

    // Reads and parses the next line. Returns false when no line is left, or when the file could not be
    // opened or is of no known format. A line that is not a valid record still returns true.
    bool next();
    const asc_record& record() const { return *record_; }
    // The line of the current record, counted from 1.
    int line_number() const { return line_number_; }

    // Why the file cannot be read, or what is wrong with it as a whole once next() returned false
    // (no end record in an Intel HEX or S-record file); empty when nothing is.
    const std::string& error() const { return error_; }

private:
    void start(std::string_view file_name);

    std::ifstream file_;
    std::istream* stream_ = nullptr;
    image_format format_ = image_format::unknown;
    std::unique_ptr<asc_record> record_;
    std::string pending_line_;
    line_end pending_end_ = line_end::newline;
    bool has_pending_ = false;
    bool finished_ = false;
    bool end_record_seen_ = false;
    int line_number_ = 0;
    std::string error_;
};

// A fault found by check_image_file: the line (0 for the file as a whole) and what is wrong.
struct image_file_problem {
    int line = 0;
    std::string message;
};

// Reads the whole file and lists its problems (at most `limit`): an unreadable file, an unknown format,
// bad lines, data past `area_size` bytes, a missing end record. An empty list means every line can be sent.
std::vector<image_file_problem>
check_image_file(const std::string& file_name,
                 std::uint64_t area_size = std::numeric_limits<std::uint64_t>::max(), std::size_t limit = 20);

} // namespace cldb
