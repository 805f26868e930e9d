// Line readers of the program image files: each parses one line of a .rom, Intel HEX or S-record file
// into a record (address, data bytes, kind) that becomes one or more memory-write packets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cldb {

enum class record_kind {
    empty,            // a blank line: no data (a .rom blank line still takes its 8 addresses)
    data,             // carries data bytes (a .rom line, Intel HEX type 00, S1/S2/S3)
    end,              // Intel HEX type 01, S7/S8/S9
    header,           // S0
    count,            // S5/S6
    start_address,    // Intel HEX types 03 and 05
    extended_address, // Intel HEX types 02 and 04 with a zero base
    other,            // any other record type, and every refused line: no data
};

// The common base of the three line readers. A record that is not valid carries no data and says why in
// error(); a valid record with data carries 0 to 255 bytes at address(). A memory-write packet holds at
// most 128, so a caller sends data() in pieces at address(), address() + 128, and so on.
class asc_record {
public:
    static constexpr int max_data_bytes = 255;

    virtual ~asc_record() = default;

    // Fills the record from one line without its line end (a trailing carriage return counts as white
    // space). Returns valid().
    virtual bool parse(std::string_view line) = 0;
    // Makes the record invalid for a reason found outside the line (a file reader's): no data, and why.
    void reject(std::string message) { fail(std::move(message)); }

    bool valid() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    record_kind kind() const { return kind_; }
    bool has_data() const { return data_flag_ == 1; }

    // The data characters taken in pairs by the hexadecimal digit rule.
    std::vector<std::uint8_t> data() const;
    // One past the last data byte, without 32-bit wrap-around, to check the record against an area.
    std::uint64_t end_address() const { return std::uint64_t{address_} + std::uint64_t(data_byte_count_); }
    // Whether the line's checksum agrees with its bytes (never checked for .rom lines, which have none).
    // Only information: a record whose checksum differs is still read and sent.
    bool checksum_matches() const { return checksum_matches_; }

    // The record's fields.
    std::int32_t line_length() const { return line_length_; }
    std::int32_t address_width() const { return address_width_; }
    std::int32_t record_length() const { return record_length_; }
    std::int32_t data_byte_count() const { return data_byte_count_; }
    std::uint32_t address() const { return address_; }
    // S-records: 'S', the type digit and the two length digits; Intel HEX: the type and the length digits.
    const std::string& type_characters() const { return type_characters_; }
    // The address digits of the line, right-aligned in eight characters filled with '0'.
    const std::string& address_characters() const { return address_characters_; }
    // Two characters per data byte, in line order.
    const std::string& data_characters() const { return data_characters_; }
    const std::string& checksum_characters() const { return checksum_characters_; }
    std::int32_t data_flag() const { return data_flag_; }

protected:
    // Clears the fields a line sets (the running address of a reader stays) and trims the line end.
    std::string_view begin(std::string_view line);
    // Makes the record invalid: no data, and the reason.
    bool fail(std::string message);

    std::int32_t line_length_ = 0;
    std::int32_t address_width_ = 0;
    std::int32_t record_length_ = 0;
    std::int32_t data_byte_count_ = 0;
    std::uint32_t address_ = 0;
    std::string type_characters_;
    std::string address_characters_ = "00000000";
    std::string data_characters_;
    std::string checksum_characters_;
    std::int32_t data_flag_ = 0;
    record_kind kind_ = record_kind::empty;
    bool checksum_matches_ = false;
    std::string error_;
};

// A .rom line: up to 8 bytes as pairs of hexadecimal digits separated by white space. The address is
// implicit: the first line parsed by one reader is address 0 and every further line 8 bytes higher.
class rom_record : public asc_record {
public:
    bool parse(std::string_view line) override;

private:
    std::uint32_t next_address_ = 0;
};

// An Intel HEX line ":LLAAAATT<data>CC". Type 00 carries data at a 16-bit address; every other type
// carries none and leaves the address of the previous data record.
class i_record : public asc_record {
public:
    bool parse(std::string_view line) override;
};

// A Motorola S-record line "STLL<address><data>CC". Types 1, 2 and 3 carry data at a 16-, 24- or
// 32-bit address; every other type carries none.
class s_record : public asc_record {
public:
    bool parse(std::string_view line) override;
};

} // namespace cldb
