// The 64-byte text header of a firmware module: the form of module files and of the module headers the
// board reports. Parses and checks 64 bytes, and composes a header with both checksums for a body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace cldb {

class MBinHeader {
public:
    static constexpr size_t header_length = 64;
    using bytes_type = std::array<uint8_t, header_length>;

    MBinHeader() = default;
    virtual ~MBinHeader() = default;
    MBinHeader(const MBinHeader&) = default;
    MBinHeader& operator=(const MBinHeader& other);

    // Accepts exactly 64 bytes; sets the valid flag when the header passes every check.
    virtual bool parse(const uint8_t* bytes, size_t count);
    // Reads 64 bytes from the stream and parses them; a short read gives an invalid header.
    virtual bool read(std::istream& stream);
    virtual bool is_valid() const { return valid_; }

    const std::string& magic() const { return magic_; }
    const std::string& module_name() const { return module_name_; }
    // Bytes 12-17 and 18-23: the texts the board configuration shows second and first.
    const std::string& second_text() const { return second_text_; }
    const std::string& first_text() const { return first_text_; }
    const std::string& version_text() const { return version_text_; }
    const std::string& free_text() const { return free_text_; }
    uint32_t body_length() const { return body_length_; }
    uint16_t body_checksum() const { return body_checksum_; }
    uint8_t header_checksum() const { return raw_[63]; }
    uint8_t major_version() const;
    uint8_t minor_version() const;
    static constexpr size_t length() { return header_length; }
    const bytes_type& raw() const { return raw_; }
    // At most 64 bytes of the raw header, copied to the destination; returns the number copied.
    size_t copy_raw(uint8_t* destination, size_t capacity) const;

    // The board configuration's view of a module: bytes 18-23, bytes 12-17 and the version.
    std::string display_text() const;

    // Equal when both are valid with identical bytes, or when both are invalid.
    bool operator==(const MBinHeader& other) const;

    // Composes a valid header for a body: the texts are cut or padded with spaces to their fields, the
    // body length and checksum are filled in and byte 63 makes the 64-byte sum zero.
    static bytes_type compose(const std::string& module_name, const std::string& first_text,
                              const std::string& second_text, uint8_t major, uint8_t minor,
                              const std::vector<uint8_t>& body, const std::string& free_text = {});
    // The 16-bit sum of the body bytes.
    static uint16_t checksum_of(const uint8_t* body, size_t count);

private:
    bytes_type raw_{};
    std::string magic_;
    std::string module_name_;
    std::string second_text_;
    std::string first_text_;
    std::string version_text_;
    std::string free_text_;
    uint32_t body_length_ = 0;
    uint16_t body_checksum_ = 0;
    bool valid_ = false;
};

} // namespace cldb
