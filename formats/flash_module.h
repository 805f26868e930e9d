// Firmware modules read from files: the header-plus-body module (MBinModule) and the S-record module
// (SRecModule), both seen by the flash writer through FlashModule: version, address range and bytes.
#pragma once

#include "base/mbin_header.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cldb {

class FlashModule {
public:
    virtual ~FlashModule() = default;

    // Reads the module from a stream opened for raw bytes; returns whether the module is valid.
    virtual bool load(std::istream& stream) = 0;
    bool is_valid() const { return valid_; }
    // Why the last load gave an invalid module; empty for a valid one.
    const std::string& error() const { return error_; }

    std::uint8_t major_version() const { return major_; }
    std::uint8_t minor_version() const { return minor_; }
    // The lowest address that holds data, and one past the highest.
    virtual std::uint32_t start_address() const = 0;
    virtual std::uint32_t end_address() const = 0;
    std::uint32_t size() const { return end_address() - start_address(); }

    // Fills destination[0, length) with the bytes of addresses address to address + length - 1; every
    // byte the module holds no data for is 0xFF.
    virtual void read(std::uint32_t address, std::size_t length, std::uint8_t* destination) const = 0;

protected:
    bool invalid(std::string reason);

    bool valid_ = false;
    std::string error_;
    std::uint8_t major_ = 0;
    std::uint8_t minor_ = 0;
};

// A 64-byte header followed by the body it describes; the module's addresses start at 0 with the header.
class MBinModule : public FlashModule {
public:
    // Bodies are read in pieces of this size, so a header that announces more than the file holds
    // costs no more memory than the file.
    static constexpr std::size_t piece_size = 4096;

    bool load(std::istream& stream) override;
    std::uint32_t start_address() const override { return 0; }
    std::uint32_t end_address() const override { return static_cast<std::uint32_t>(image_.size()); }
    void read(std::uint32_t address, std::size_t length, std::uint8_t* destination) const override;

    const cldb::MBinHeader& header() const { return header_; }
    // The header bytes followed by the body bytes (as many as were read).
    const std::vector<std::uint8_t>& image() const { return image_; }

private:
    cldb::MBinHeader header_;
    std::vector<std::uint8_t> image_;
};

// A strict S-record file: records must pass their checksums; S0 carries "key=value" items, S1/S2/S3
// carry data blocks that must not overlap.
class SRecModule : public FlashModule {
public:
    static constexpr std::size_t max_line_length = 1024;

    bool load(std::istream& stream) override;
    std::uint32_t start_address() const override { return no_data_ ? 0 : lowest_start_; }
    std::uint32_t end_address() const override { return no_data_ ? 0 : highest_end_; }
    void read(std::uint32_t address, std::size_t length, std::uint8_t* destination) const override;

    // The S0 items by key (a later item with the same key replaced an earlier one).
    const std::map<std::string, std::string>& header_items() const { return header_items_; }
    // The data blocks by their end address (one past their last byte).
    struct block {
        std::uint32_t start = 0;
        std::vector<std::uint8_t> bytes;
    };
    const std::map<std::uint32_t, block>& blocks() const { return blocks_; }

private:
    bool add_block(std::uint32_t start, std::vector<std::uint8_t> bytes, int line_number);

    std::uint32_t lowest_start_ = 0;
    std::uint32_t highest_end_ = 0;
    bool no_data_ = true;
    std::map<std::uint32_t, block> blocks_;
    std::map<std::string, std::string> header_items_;
};

// One S0 to S3 record read by the strict rule: hexadecimal digits for the length and the 2 x length
// characters after it, only white space after them, and an 8-bit sum of 0xFF from the length byte on.
struct strict_record {
    char type = '0';
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};
// Returns the record, or nothing with the reason in `error`.
std::optional<strict_record> read_strict_record(std::string_view line, std::string& error);

} // namespace cldb
