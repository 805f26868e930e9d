/*
 * Reads, checks and builds the 64-byte module header. Its fixed fields are the magic text (0-6),
 * module name (7-11), two display texts (12-17 and 18-23), version "MM.mm" (24-28), decimal body
 * length (29-36), hex body checksum (37-40), free text (41-62) and a balancing checksum byte (63).
 * parse fills the text fields and decoded numbers from its raw copy and sets the valid flag.
 * compose writes the same layout with printable fields and both checksums, so its result passes
 * parse. Assignment and comparison go through the raw bytes.
 */
#include "base/mbin_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cldb {

namespace {

constexpr char magic_text[] = "Tarvane";

bool is_printable(uint8_t c) {
    return c >= 0x20 && c <= 0x7E;
}
bool is_decimal(uint8_t c) {
    return c >= '0' && c <= '9';
}
bool is_hex(uint8_t c) {
    return is_decimal(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Characters other than the hexadecimal digits count as 0.
unsigned hex_value(uint8_t c) {
    if (is_decimal(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Copies the bytes as they stand, spaces included; nothing is trimmed.
std::string field(const MBinHeader::bytes_type& raw, size_t start, size_t count) {
    return std::string(reinterpret_cast<const char*>(raw.data()) + start, count);
}

// Fills every byte of the field: text is cut at count, shorter text is padded with spaces, and a
// non-printable character becomes a space, so the field always passes the printable check.
void put_field(MBinHeader::bytes_type& raw, size_t start, size_t count, const std::string& text) {
    for (size_t i = 0; i < count; ++i)
        raw[start + i] = i < text.size() && is_printable(uint8_t(text[i])) ? uint8_t(text[i]) : ' ';
}

} // namespace

MBinHeader& MBinHeader::operator=(const MBinHeader& other) {
    // Equal headers are left alone; otherwise every field is rebuilt by parsing the other header's
    // raw bytes rather than copied member by member.
    if (this != &other && !(*this == other))
        parse(other.raw_.data(), header_length);
    return *this;
}

bool MBinHeader::parse(const uint8_t* bytes, size_t count) {
    // Cleared first so that the early return below leaves the header invalid.
    valid_ = false;
    if (count != header_length || !bytes)
        return false;
    std::copy(bytes, bytes + header_length, raw_.begin());
    // The fields are taken before the checks, so an invalid header still exposes its texts and
    // numbers.
    magic_ = field(raw_, 0, 7);
    module_name_ = field(raw_, 7, 5);
    second_text_ = field(raw_, 12, 6);
    first_text_ = field(raw_, 18, 6);
    version_text_ = field(raw_, 24, 5);
    free_text_ = field(raw_, 41, 22);

    // Byte 63 is left out because it holds the byte that balances the sum and may be any value.
    bool ok = std::all_of(raw_.begin(), raw_.begin() + 63, is_printable);
    ok = ok && std::all_of(raw_.begin() + 29, raw_.begin() + 37, is_decimal);
    ok = ok && std::all_of(raw_.begin() + 37, raw_.begin() + 41, is_hex);
    unsigned sum = 0;
    for (uint8_t b : raw_)
        sum += b;
    // All 64 bytes together, byte 63 included, must sum to zero modulo 256.
    ok = ok && (sum & 0xFF) == 0;
    ok = ok && magic_ == magic_text;

    body_length_ = 0;
    // Decoded even when the checks failed; a non-digit counts as 0, so "00001234" gives 1234.
    for (size_t i = 29; i < 37; ++i)
        body_length_ = body_length_ * 10 + (is_decimal(raw_[i]) ? raw_[i] - '0' : 0);
    body_checksum_ = 0;
    // The checksum is decoded the same way: "1A2F" gives 0x1A2F, and any non-hex character counts
    // as 0.
    for (size_t i = 37; i < 41; ++i)
        body_checksum_ = static_cast<uint16_t>(body_checksum_ * 16 + hex_value(raw_[i]));
    valid_ = ok;
    return valid_;
}

bool MBinHeader::read(std::istream& stream) {
    bytes_type bytes{};
    stream.read(reinterpret_cast<char*>(bytes.data()), header_length);
    // A gcount below 64 makes parse reject the count, so a short read yields an invalid header.
    return parse(bytes.data(), static_cast<size_t>(stream.gcount()));
}

uint8_t MBinHeader::major_version() const {
    // Bytes 24-25 and 27-28 each hold two hex digits on either side of the dot at 26; "01.0A"
    // gives major 1 and minor 10.
    return static_cast<uint8_t>(hex_value(raw_[24]) * 16 + hex_value(raw_[25]));
}

uint8_t MBinHeader::minor_version() const {
    return static_cast<uint8_t>(hex_value(raw_[27]) * 16 + hex_value(raw_[28]));
}

size_t MBinHeader::copy_raw(uint8_t* destination, size_t capacity) const {
    const size_t count = std::min(capacity, header_length);
    std::copy(raw_.begin(), raw_.begin() + count, destination);
    return count;
}

std::string MBinHeader::display_text() const {
    return first_text_ + " " + second_text_ + " " + version_text_;
}

bool MBinHeader::operator==(const MBinHeader& other) const {
    if (valid_ != other.valid_)
        return false;
    // Two invalid headers compare equal whatever their bytes hold.
    return !valid_ || raw_ == other.raw_;
}

uint16_t MBinHeader::checksum_of(const uint8_t* body, size_t count) {
    uint16_t sum = 0;
    // The sum wraps modulo 65536.
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint16_t>(sum + body[i]);
    return sum;
}

MBinHeader::bytes_type MBinHeader::compose(const std::string& module_name, const std::string& first_text,
                                           const std::string& second_text, uint8_t major, uint8_t minor,
                                           const std::vector<uint8_t>& body, const std::string& free_text) {
    bytes_type raw{};
    char buffer[16];
    put_field(raw, 0, 7, magic_text);
    put_field(raw, 7, 5, module_name);
    put_field(raw, 12, 6, second_text);
    put_field(raw, 18, 6, first_text);
    std::snprintf(buffer, sizeof buffer, "%02X.%02X", major, minor);
    put_field(raw, 24, 5, buffer);
    // The length is kept to eight digits by taking it modulo 100000000, so a body of 123456789
    // bytes is recorded as 23456789.
    std::snprintf(buffer, sizeof buffer, "%08u", static_cast<unsigned>(body.size() % 100000000u));
    put_field(raw, 29, 8, buffer);
    std::snprintf(buffer, sizeof buffer, "%04X", checksum_of(body.data(), body.size()));
    put_field(raw, 37, 4, buffer);
    put_field(raw, 41, 22, free_text);
    unsigned sum = 0;
    for (size_t i = 0; i < 63; ++i)
        sum += raw[i];
    // Negates the low byte of the sum: a sum of 0x1234 over bytes 0-62 gives 0xCC here, making the
    // total 0x1300, whose low byte is zero.
    raw[63] = static_cast<uint8_t>(-sum & 0xFF);
    return raw;
}

} // namespace cldb
