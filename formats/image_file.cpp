/*
 * Picks a program image's format from its file name and first line, and reads the file line by
 * line through an asc_record of that format. image_file_reader reads the first line when it
 * starts, to choose the format. It keeps that line pending so next() returns it first, then parses
 * each line, rejects over-long or cut lines, and remembers a valid end record. check_image_file
 * runs a reader over a file and collects up to `limit` problems, including data past the area.
 */
#include "formats/image_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace cldb {

namespace {

bool ends_with_rom(std::string_view name) {
    constexpr std::string_view extension = ".rom";
    if (name.size() < extension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - extension.size());
    // Only the file name is lowered, since the extension is already lower case: "IMAGE.ROM"
    // matches.
    return std::equal(tail.begin(), tail.end(), extension.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string hex_text(std::uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
    return buffer;
}

} // namespace

image_format choose_image_format(std::string_view file_name, std::string_view first_line) {
    // The name wins over the content: a .rom file whose first line starts with 'S' is still read
    // as .rom.
    if (ends_with_rom(file_name))
        return image_format::rom;
    if (!first_line.empty() && first_line[0] == 'S')
        return image_format::s_record;
    if (!first_line.empty() && first_line[0] == ':')
        return image_format::intel_hex;
    return image_format::unknown;
}

const char* image_format_name(image_format format) {
    switch (format) {
    case image_format::rom:
        return ".rom";
    case image_format::intel_hex:
        return "Intel HEX";
    case image_format::s_record:
        return "S-record";
    case image_format::unknown:
        break;
    }
    return "unknown";
}

std::unique_ptr<asc_record> make_line_reader(image_format format) {
    switch (format) {
    case image_format::rom:
        return std::make_unique<rom_record>();
    case image_format::intel_hex:
        return std::make_unique<i_record>();
    case image_format::s_record:
        return std::make_unique<s_record>();
    case image_format::unknown:
        break;
    }
    // For unknown the record stays null; next() returns false on that format before it would use
    // the record.
    return nullptr;
}

image_file_reader::image_file_reader(const std::string& file_name)
    : file_(file_name, std::ios::in | std::ios::binary) {
    // stream_ stays null, so next() returns false without reading.
    if (!file_.is_open()) {
        error_ = "cannot open \"" + file_name + "\"";
        return;
    }
    stream_ = &file_;
    start(file_name);
}

image_file_reader::image_file_reader(std::istream& stream, std::string_view file_name) : stream_(&stream) {
    start(file_name);
}

void image_file_reader::start(std::string_view file_name) {
    has_pending_ = read_text_line(*stream_, pending_line_, max_line_length, pending_end_);
    // An empty file gives an empty first line, so it is unknown unless named .rom.
    format_ = choose_image_format(file_name, has_pending_ ? std::string_view(pending_line_) : "");
    record_ = make_line_reader(format_);
    if (format_ != image_format::unknown)
        return;
    if (!has_pending_)
        error_ = "\"" + std::string(file_name) + "\" is empty";
    else
        error_ = "\"" + std::string(file_name) +
                 "\" is not a program image: its name does not end in \".rom\" and its first line starts "
                 "with neither 'S' nor ':'";
}

bool image_file_reader::next() {
    if (!stream_ || format_ == image_format::unknown || finished_)
        return false;
    std::string line;
    line_end end = line_end::newline;
    if (has_pending_) {
        // The pending first line is handed out once, then every later line is read from the
        // stream.
        line.swap(pending_line_);
        end = pending_end_;
        has_pending_ = false;
    } else if (!read_text_line(*stream_, line, max_line_length, end)) {
        // Later calls return false at once instead of reading past the end again.
        finished_ = true;
        // Both formats close with an end record; a file without one was most likely cut short.
        if (format_ != image_format::rom && !end_record_seen_)
            error_ = std::string("the ") + image_format_name(format_) +
                     " file has no end record: it may be cut short";
        return false;
    }
    ++line_number_;
    // Parsing comes first so the rejections below can override a record that parsed as valid.
    record_->parse(line);
    if (end == line_end::too_long)
        record_->reject("the line is longer than " + std::to_string(max_line_length) + " characters");
    else if (end == line_end::end_of_file && format_ == image_format::rom && record_->valid())
        // Every .rom line ends with a line end; the last one lacks it only in a file that was cut short.
        record_->reject("the last line has no line end: the file may be cut short");
    if (record_->valid() && record_->kind() == record_kind::end)
        end_record_seen_ = true;
    return true;
}

std::vector<image_file_problem> check_image_file(const std::string& file_name, std::uint64_t area_size,
                                                 std::size_t limit) {
    std::vector<image_file_problem> problems;
    auto add = [&](int line, std::string message) {
        // Messages past the limit are dropped, including the reader's closing error.
        if (problems.size() < limit)
            problems.push_back({line, std::move(message)});
    };
    image_file_reader reader(file_name);
    while (problems.size() < limit && reader.next()) {
        const asc_record& record = reader.record();
        if (!record.valid())
            add(reader.line_number(), record.error());
        else if (record.has_data() && record.data_byte_count() > 0 && record.end_address() > area_size)
            add(reader.line_number(),
                "data at " + hex_text(record.address()) + " to " + hex_text(record.end_address() - 1) +
                    " lies past the end of the area (" + hex_text(area_size) + " bytes)");
    }
    if (!reader.error().empty())
        add(0, reader.error());
    return problems;
}

} // namespace cldb
