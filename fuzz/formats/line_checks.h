// Checks shared by the line reader fuzz targets: every record a line gives must be consistent, and a
// whole input read as a file must walk to its end.
#pragma once

#include "formats/hex_digits.h"
#include "formats/image_file.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            std::abort();                                                                                    \
    } while (0)

inline std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

inline std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                             line.back() == '\v' || line.back() == '\f'))
        line.remove_suffix(1);
    return line;
}

inline void check_record(const cldb::asc_record& record) {
    FUZZ_CHECK(record.valid() == record.error().empty());
    FUZZ_CHECK(record.data_byte_count() >= 0 && record.data_byte_count() <= cldb::asc_record::max_data_bytes);
    FUZZ_CHECK(record.data_characters().size() == 2 * std::size_t(record.data_byte_count()));
    FUZZ_CHECK(record.data().size() == std::size_t(record.data_byte_count()));
    FUZZ_CHECK(record.end_address() ==
               std::uint64_t(record.address()) + std::uint64_t(record.data_byte_count()));
    FUZZ_CHECK(record.address_characters().size() == 8);
    if (!record.valid())
        FUZZ_CHECK(!record.has_data() && record.data_byte_count() == 0);
    if (record.has_data())
        FUZZ_CHECK(record.kind() == cldb::record_kind::data);
    for (char c : record.data_characters())
        FUZZ_CHECK(cldb::is_hex_digit(c));
}

// Reads the whole input as a file of that name; every line's record must be consistent.
inline void walk_file(const std::string& text, const char* file_name) {
    std::istringstream stream(text);
    cldb::image_file_reader reader(stream, file_name);
    int last_line = 0;
    while (reader.next()) {
        FUZZ_CHECK(reader.line_number() == last_line + 1);
        last_line = reader.line_number();
        check_record(reader.record());
    }
    FUZZ_CHECK(!reader.next());
}

// Calls `each` with every '\n'-separated line of the input.
template <typename Function>
void for_each_line(const std::string& text, Function each) {
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        each(std::string_view(text).substr(from, to - from));
        from = to + 1;
    }
}
