/*
 * Parses one text line of a .rom, Intel HEX or S-record image into the shared fields of
 * asc_record. Each parse first calls begin, which clears the per-line fields and trims trailing
 * blanks. It then checks the line's layout and either fills the address, data characters, kind and
 * checksum result, or calls fail, which leaves a record of kind other with no data and the reason
 * in error(). The fields begin leaves alone, address_ and address_characters_, carry over between
 * calls on one reader object, and rom_record also keeps next_address_ there. data() turns the
 * stored digit pairs into bytes only when asked.
 */
#include "formats/asc_record.h"

#include "formats/hex_digits.h"
#include "formats/text_lines.h"

namespace cldb {

namespace {

// White space other than a line feed, so a carriage return left by a CRLF line end is trimmed like
// any blank.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Columns count from 1: a 'G' at index 3 gives the message "'G' in column 4 is not a hexadecimal
// digit".
std::string column_message(std::string_view line, std::size_t column) {
    const unsigned char c = static_cast<unsigned char>(line[column]);
    std::string text = "'";
    text += static_cast<char>(c);
    return text + "' in column " + std::to_string(column + 1) + " is not a hexadecimal digit";
}

// The first character of the text that is not a hexadecimal digit, or npos.
std::size_t first_non_hex(std::string_view line, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!is_hex_digit(line[i]))
            return i;
    }
    return std::string_view::npos;
}

// The 8-bit sum of the bytes written as digit pairs in the text.
unsigned byte_sum(std::string_view digits) {
    // A trailing unpaired digit is ignored; both callers pass text that holds whole pairs,
    // checksum included.
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        sum += hex_byte(digits[i], digits[i + 1]);
    return sum & 0xFF;
}

constexpr const char* not_text =
    "the line holds characters that are not text (a binary file is not a program image)";

} // namespace

std::vector<std::uint8_t> asc_record::data() const {
    std::vector<std::uint8_t> bytes;
    // Each call rebuilds the bytes from the stored characters into a new vector the caller owns.
    bytes.reserve(data_characters_.size() / 2);
    for (std::size_t i = 0; i + 1 < data_characters_.size(); i += 2)
        bytes.push_back(hex_byte(data_characters_[i], data_characters_[i + 1]));
    return bytes;
}

std::string_view asc_record::begin(std::string_view line) {
    // address_ and address_characters_ are not reset: i_record relies on that to keep the last
    // data address for records without data, while rom_record and s_record set both themselves.
    line_length_ = 0;
    address_width_ = 0;
    record_length_ = 0;
    data_byte_count_ = 0;
    type_characters_.clear();
    data_characters_.clear();
    checksum_characters_.clear();
    data_flag_ = 0;
    kind_ = record_kind::empty;
    checksum_matches_ = false;
    error_.clear();
    // Only the end is trimmed; a leading blank stays and makes an Intel HEX or S-record line fail
    // its first-character test.
    while (!line.empty() && is_blank(line.back()))
        line.remove_suffix(1);
    return line;
}

bool asc_record::fail(std::string message) {
    // Type, address and checksum characters stay as read; only the data goes, so has_data() is
    // false and data() is empty.
    data_flag_ = 0;
    data_byte_count_ = 0;
    data_characters_.clear();
    kind_ = record_kind::other;
    error_ = std::move(message);
    return false;
}

bool rom_record::parse(std::string_view whole_line) {
    const std::string_view line = begin(whole_line);
    // Every line, a blank or a bad one too, takes the next 8 addresses.
    address_ = next_address_;
    // Advancing before any check keeps later lines in place: the third line is at address 16 even
    // when the second was refused.
    next_address_ += 8;
    address_characters_ = "00000000";
    // The untrimmed line is tested, so a character in the trimmed tail still counts.
    if (!is_text_line(whole_line))
        return fail(not_text);
    std::string digits;
    // Blanks are dropped wherever they stand and the remaining digits are paired in order: "12 34"
    // gives the bytes 0x12 and 0x34.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (is_hex_digit(line[i]))
            digits.push_back(line[i]);
        else if (!is_blank(line[i]))
            return fail(column_message(line, i));
    }
    // The address of the next line is fixed, so bytes past the eighth would have nowhere to go.
    if (digits.size() > 16)
        return fail("a .rom line holds at most 8 bytes; this one holds " + std::to_string(digits.size() / 2) +
                    (digits.size() % 2 ? " and a half" : ""));
    // 16 digits are 8 bytes; 17 digits were already refused above as "8 and a half".
    if (digits.size() % 2 != 0)
        return fail("an odd number of hexadecimal digits: the last byte is incomplete");
    data_characters_ = std::move(digits);
    data_byte_count_ = static_cast<std::int32_t>(data_characters_.size() / 2);
    record_length_ = data_byte_count_;
    // A line that is empty or holds only blanks stays valid with kind empty and no data.
    if (data_byte_count_ > 0) {
        data_flag_ = 1;
        kind_ = record_kind::data;
    }
    return true;
}

bool i_record::parse(std::string_view whole_line) {
    const std::string_view line = begin(whole_line);
    if (!is_text_line(whole_line))
        return fail(not_text);
    // A blank line is valid with kind empty, and address_ keeps its earlier value.
    if (line.empty())
        return true;
    if (line[0] != ':')
        return fail("an Intel HEX record starts with ':'");
    // ':', length, address, type and checksum: 11 characters at least.
    if (line.size() < 11)
        return fail("the record is cut short: " + std::to_string(line.size()) +
                    " characters, a record without data takes 11");
    // Only the length, address and type digits are checked first, because the length must be known
    // before the rest of the line can be located.
    if (const std::size_t bad = first_non_hex(line, 1, 9); bad != std::string_view::npos)
        return fail(column_message(line, bad));
    record_length_ = static_cast<std::int32_t>(hex_number(line.substr(1, 2)));
    // Example: length 0x10 gives data_end 41; the checksum fills indexes 41 and 42, so the trimmed
    // line must be exactly 43 characters.
    const std::size_t data_end = 9 + 2 * std::size_t(record_length_);
    if (line.size() < data_end + 2)
        return fail("the record is cut short: its length field announces " + std::to_string(record_length_) +
                    " data bytes");
    if (line.size() > data_end + 2)
        return fail("characters after the checksum (column " + std::to_string(data_end + 3) + ")");
    if (const std::size_t bad = first_non_hex(line, 9, data_end + 2); bad != std::string_view::npos)
        return fail(column_message(line, bad));

    // Stored as the type digits followed by the length digits, the reverse of their order in the
    // line.
    type_characters_ = std::string(line.substr(7, 2)) + std::string(line.substr(1, 2));
    checksum_characters_ = std::string(line.substr(data_end, 2));
    // All bytes after ':', checksum included, must add up to 0 modulo 256; a mismatch is only
    // recorded and the line is still accepted.
    checksum_matches_ = byte_sum(line.substr(1)) == 0;
    const std::uint32_t type = hex_number(line.substr(7, 2));
    if (type == 0) {
        // The 16-bit address field right-aligned in eight characters: 1A00 becomes 00001A00,
        // address 0x1A00.
        address_characters_ = "0000" + std::string(line.substr(3, 4));
        address_ = hex_number(address_characters_);
        data_characters_ = std::string(line.substr(9, data_end - 9));
        data_byte_count_ = record_length_;
        data_flag_ = 1;
        kind_ = record_kind::data;
        return true;
    }
    // No data: the address stays as the previous data record left it.
    switch (type) {
    case 1:
        kind_ = record_kind::end;
        break;
    case 2:
    case 4: {
        // A non-zero base would move the following data above 0xFFFF; loading it at its 16-bit
        // address instead would overwrite other bytes, so such a file is refused.
        const std::string_view base = line.substr(9, data_end - 9);
        // Every digit of the data field must be '0'; its length is not checked.
        if (base.find_first_not_of('0') != std::string_view::npos)
            return fail("extended address records with a base other than 0 are not supported: only 16-bit "
                        "addresses can be loaded");
        kind_ = record_kind::extended_address;
        break;
    }
    case 3:
    case 5:
        kind_ = record_kind::start_address;
        break;
    default:
        kind_ = record_kind::other;
        break;
    }
    return true;
}

bool s_record::parse(std::string_view whole_line) {
    const std::string_view line = begin(whole_line);
    // Unlike Intel HEX, each S-record line starts from address 0, so a record without data reports
    // address 0 and not an earlier one.
    address_ = 0;
    address_characters_ = "00000000";
    // Set after trimming and before any check, so a refused line still reports its length.
    line_length_ = static_cast<std::int32_t>(line.size());
    if (!is_text_line(whole_line))
        return fail(not_text);
    if (line.empty())
        return true;
    if (line[0] != 'S')
        return fail("an S-record starts with 'S'");
    if (line.size() < 4)
        return fail("the record is cut short: " + std::to_string(line.size()) +
                    " characters, the type and length take 4");
    type_characters_ = std::string(line.substr(0, 4));
    const char type = line[1];
    if (type < '0' || type > '9')
        return fail(std::string("unknown record type '") + type + "'");
    if (const std::size_t bad = first_non_hex(line, 2, 4); bad != std::string_view::npos)
        return fail(column_message(line, bad));
    // The length counts the bytes after it: address, data and checksum.
    const std::size_t length = hex_number(line.substr(2, 2));
    const std::size_t record_end = 4 + 2 * length;
    if (line.size() < record_end)
        return fail("the record is cut short: its length field announces " + std::to_string(length) +
                    " bytes after it");
    if (line.size() > record_end)
        return fail("characters after the checksum (column " + std::to_string(record_end + 1) + ")");
    if (const std::size_t bad = first_non_hex(line, 4, record_end); bad != std::string_view::npos)
        return fail(column_message(line, bad));
    checksum_characters_ = std::string(line.substr(record_end - 2, 2));
    // The length, address, data and checksum bytes must add up to 0xFF modulo 256; a mismatch is
    // only recorded.
    checksum_matches_ = byte_sum(line.substr(2)) == 0xFF;

    if (type >= '1' && type <= '3') {
        // S1, S2 and S3 take 4, 6 and 8 address digits.
        const std::size_t address_digits = 2 * std::size_t(type - '0' + 1);
        // An S1 needs a length of at least 3 (2 address bytes and the checksum); exactly 3 gives a
        // valid data record with no bytes.
        if (2 * length < address_digits + 2)
            return fail("the length field " + std::to_string(length) +
                        " is too small for the address and the checksum");
        record_length_ = static_cast<std::int32_t>(length);
        address_width_ = type - '0' + 1;
        // Right-aligns the digits: an S2 address 123456 becomes 00123456.
        address_characters_.replace(8 - address_digits, address_digits, line.substr(4, address_digits));
        address_ = hex_number(address_characters_);
        // Example: an S1 of length 0x13 has 38 digits after the length; minus 4 address and 2
        // checksum digits that leaves 32, so 16 data bytes.
        data_characters_ = std::string(line.substr(4 + address_digits, 2 * length - address_digits - 2));
        data_byte_count_ = static_cast<std::int32_t>(data_characters_.size() / 2);
        data_flag_ = 1;
        kind_ = record_kind::data;
        return true;
    }
    // The other types keep record_length_ at 0 and address 0; S4 falls to other.
    switch (type) {
    case '0':
        kind_ = record_kind::header;
        break;
    case '5':
    case '6':
        kind_ = record_kind::count;
        break;
    case '7':
    case '8':
    case '9':
        kind_ = record_kind::end;
        break;
    default:
        kind_ = record_kind::other;
        break;
    }
    return true;
}

} // namespace cldb
