/*
 * Loads a flash module from a binary file with a 64-byte header or from an S-record file, and
 * serves reads of any address range, giving 0xFF wherever the module holds no byte. MBinModule
 * keeps the header and body back to back in one buffer and checks the body against the header's
 * checksum. SRecModule accepts only strictly checked S0 to S3 records through read_strict_record
 * and stores data as blocks keyed by their end address. Once the last line is read, it refuses
 * files without data, without an end record or with overlapping blocks. Both report failure
 * through invalid, which records the reason.
 */
#include "formats/flash_module.h"

#include "formats/hex_digits.h"
#include "formats/text_lines.h"

#include <algorithm>
#include <cstdio>

namespace cldb {

namespace {

std::string hex_text(std::uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
    return buffer;
}

std::string on_line(int line_number, const std::string& text) {
    return "line " + std::to_string(line_number) + ": " + text;
}

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The module version field form "MM.mm": characters 0-1 and 3-4 as hexadecimal digits; characters that
// are missing or not digits count as 0.
std::uint8_t version_byte(std::string_view text, std::size_t at) {
    // Example: "01.2A" gives major 0x01 and minor 0x2A.
    auto digit = [&](std::size_t i) {
        return i < text.size() && is_hex_digit(text[i]) ? hex_digit_value(text[i]) : 0;
    };
    return static_cast<std::uint8_t>(digit(at) * 16 + digit(at + 1));
}

} // namespace

bool FlashModule::invalid(std::string reason) {
    valid_ = false;
    error_ = std::move(reason);
    return false;
}

bool MBinModule::load(std::istream& stream) {
    // Reset first so a failed load leaves no version or data from an earlier one.
    image_.clear();
    error_.clear();
    major_ = minor_ = 0;
    valid_ = false;
    if (!header_.read(stream))
        return invalid("the 64-byte module header is missing or not valid");
    major_ = header_.major_version();
    minor_ = header_.minor_version();
    const std::size_t body_length = header_.body_length();
    // The header's raw bytes open the buffer, so addresses are file offsets and address 0 reads
    // the header.
    image_.assign(header_.raw().begin(), header_.raw().end());
    // The buffer grows by one piece before each read and shrinks to gcount after it, so it never
    // holds unread bytes; a short read ends the loop.
    while (image_.size() < cldb::MBinHeader::header_length + body_length) {
        const std::size_t piece =
            std::min(piece_size, cldb::MBinHeader::header_length + body_length - image_.size());
        const std::size_t before = image_.size();
        image_.resize(before + piece);
        stream.read(reinterpret_cast<char*>(image_.data() + before), static_cast<std::streamsize>(piece));
        image_.resize(before + static_cast<std::size_t>(stream.gcount()));
        if (image_.size() < before + piece)
            break;
    }
    // Bytes after the body length the header announces are never read.
    const std::size_t read = image_.size() - cldb::MBinHeader::header_length;
    if (read < body_length)
        return invalid("the file ends after " + std::to_string(read) + " of the " +
                       std::to_string(body_length) + " body bytes its header announces");
    // The checksum covers the body only, not the header.
    const std::uint16_t sum =
        cldb::MBinHeader::checksum_of(image_.data() + cldb::MBinHeader::header_length, body_length);
    if (sum != header_.body_checksum())
        return invalid("the body checksum is " + hex_text(sum) + ", the header says " +
                       hex_text(header_.body_checksum()));
    valid_ = true;
    return true;
}

void MBinModule::read(std::uint32_t address, std::size_t length, std::uint8_t* destination) const {
    std::fill(destination, destination + length, std::uint8_t{0xFF});
    // Example: a 100-byte image read at 96 for 8 bytes copies 4 and leaves the other 4 at 0xFF; an
    // address at or past the end gives all 0xFF.
    if (address >= image_.size())
        return;
    const std::size_t count = std::min<std::size_t>(length, image_.size() - address);
    std::copy_n(image_.begin() + address, count, destination);
}

std::optional<strict_record> read_strict_record(std::string_view line, std::string& error) {
    // Only S0 to S3 pass; the caller handles end and count records without this function.
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '3') {
        error = "not an S0, S1, S2 or S3 record";
        return std::nullopt;
    }
    if (!is_hex_digit(line[2]) || !is_hex_digit(line[3])) {
        error = "the length field is not hexadecimal";
        return std::nullopt;
    }
    const std::size_t length = hex_byte(line[2], line[3]);
    const std::size_t record_end = 4 + 2 * length;
    if (line.size() < record_end || !all_hex_digits(line.substr(4, record_end - 4))) {
        error = "the record does not hold the " + std::to_string(length) +
                " bytes its length announces as hexadecimal digits";
        return std::nullopt;
    }
    // Unlike the line readers, trailing white space after the checksum is allowed here.
    if (!std::all_of(line.begin() + record_end, line.end(), is_white_space)) {
        error = "characters after the checksum";
        return std::nullopt;
    }
    // The length byte plus every following byte, checksum included, must sum to 0xFF in the low 8
    // bits.
    unsigned sum = static_cast<unsigned>(length);
    for (std::size_t i = 4; i < record_end; i += 2)
        sum += hex_byte(line[i], line[i + 1]);
    if ((sum & 0xFF) != 0xFF) {
        error = "the checksum does not match";
        return std::nullopt;
    }
    strict_record record;
    record.type = line[1];
    // S0 and S1 carry 2 address bytes, S2 3 and S3 4.
    const std::size_t address_bytes = record.type == '0' ? 2 : std::size_t(record.type - '0' + 1);
    // This is checked after the checksum, so a record wrong in both ways reports the checksum.
    if (length < address_bytes + 1) {
        error = "the length is too small for the address and the checksum";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < address_bytes; ++i)
        record.address = record.address << 8 | hex_byte(line[4 + 2 * i], line[5 + 2 * i]);
    // The condition i + 2 < record_end stops before the last pair, the checksum.
    for (std::size_t i = 4 + 2 * address_bytes; i + 2 < record_end; i += 2)
        record.data.push_back(hex_byte(line[i], line[i + 1]));
    return record;
}

bool SRecModule::load(std::istream& stream) {
    valid_ = true;
    error_.clear();
    major_ = minor_ = 0;
    lowest_start_ = highest_end_ = 0;
    no_data_ = true;
    blocks_.clear();
    header_items_.clear();
    bool end_record_seen = false;

    std::string line;
    line_end end = line_end::newline;
    int line_number = 0;
    while (valid_ && read_text_line(stream, line, max_line_length, end)) {
        ++line_number;
        if (end == line_end::too_long)
            return invalid(
                on_line(line_number, "longer than " + std::to_string(max_line_length) + " characters"));
        // A line shorter than two characters gives a shorter head and falls to the refusal below.
        const std::string_view head = std::string_view(line).substr(0, 2);
        if (head == "S0" || head == "S1" || head == "S2" || head == "S3") {
            std::string problem;
            std::optional<strict_record> record = read_strict_record(line, problem);
            // A damaged record would leave a hole of 0xFF bytes in the flash (or lose the version), so
            // it makes the whole module invalid rather than being skipped.
            if (!record)
                return invalid(on_line(line_number, problem));
            // S0 data is read as comma-separated KEY=VALUE items; an item without '=' or with an
            // empty key or value is ignored, and a repeated key keeps its last value.
            if (record->type == '0') {
                const std::string text(record->data.begin(), record->data.end());
                std::size_t from = 0;
                // The <= lets an empty text or a trailing comma produce one last, empty item,
                // which is then ignored.
                while (from <= text.size()) {
                    std::size_t to = text.find(',', from);
                    if (to == std::string::npos)
                        to = text.size();
                    const std::string item = text.substr(from, to - from);
                    const std::size_t equals = item.find('=');
                    if (equals != std::string::npos && equals > 0 && equals + 1 < item.size())
                        header_items_[item.substr(0, equals)] = item.substr(equals + 1);
                    from = to + 1;
                }
            } else if (!add_block(record->address, std::move(record->data), line_number)) {
                return false;
            }
        } else if (head == "S5" || head == "S7" || head == "S8" || head == "S9") {
            // S5 is accepted but does not count as an end record.
            end_record_seen = end_record_seen || head != "S5";
        } else {
            // S4 and S6 lines, empty lines and any other text make the whole file invalid.
            return invalid(on_line(line_number, line.empty() ? "an empty line" : "not an S-record"));
        }
    }
    if (no_data_)
        return invalid("the file holds no data records");
    // A file cut at a line end passes every record check; only the missing end record shows it.
    if (!end_record_seen)
        return invalid("the file has no end record (S7, S8 or S9): it may be cut short");
    const block* previous = nullptr;
    // Each block is compared with the one before in end-address order; blocks with equal end
    // addresses were already handled in add_block.
    for (const auto& [end_address, current] : blocks_) {
        if (previous && current.start < previous->start + previous->bytes.size())
            return invalid("the data at " + hex_text(current.start) + " overlaps the data at " +
                           hex_text(previous->start));
        previous = &current;
    }
    // Without a VER item the version stays 0.0.
    const auto version = header_items_.find("VER");
    if (version != header_items_.end()) {
        major_ = version_byte(version->second, 0);
        minor_ = version_byte(version->second, 3);
    }
    return true;
}

bool SRecModule::add_block(std::uint32_t start, std::vector<std::uint8_t> bytes, int line_number) {
    // A record without data bytes holds no address, so it neither widens the range nor overlaps.
    if (bytes.empty())
        return true;
    // end is one past the last byte, so the last byte may be at most 0xFFFFFFFE: 16 bytes at
    // 0xFFFFFFF0 give end 0x100000000 and are refused.
    const std::uint64_t end = std::uint64_t{start} + bytes.size();
    if (end > 0xFFFFFFFFu)
        return invalid(on_line(line_number, "data past address 0xFFFFFFFE"));
    // Keyed by end address so read can find the first block that reaches its range with
    // upper_bound.
    auto [found, inserted] = blocks_.try_emplace(static_cast<std::uint32_t>(end));
    if (!inserted) {
        // The same bytes twice are harmless; anything else would silently drop one record's data.
        if (found->second.start == start && found->second.bytes == bytes)
            return true;
        return invalid(on_line(line_number, "the data at " + hex_text(start) + " overlaps the data at " +
                                                hex_text(found->second.start)));
    }
    found->second.start = start;
    found->second.bytes = std::move(bytes);
    // lowest_start_ and highest_end_ (one past) span every block; the first block sets both.
    if (no_data_ || start < lowest_start_)
        lowest_start_ = start;
    if (no_data_ || end > highest_end_)
        highest_end_ = static_cast<std::uint32_t>(end);
    no_data_ = false;
    return true;
}

void SRecModule::read(std::uint32_t address, std::size_t length, std::uint8_t* destination) const {
    std::fill(destination, destination + length, std::uint8_t{0xFF});
    const std::uint64_t first = address;
    const std::uint64_t last = first + length; // one past
    // Blocks are ordered by end address: start at the first block that ends after the range begins.
    for (auto it = blocks_.upper_bound(address); it != blocks_.end(); ++it) {
        // Example: blocks 0x100-0x10F and 0x120-0x12F, read(0x108, 0x20): the first copies 8 bytes
        // to destination 0-7, the second 8 bytes to 0x18-0x1F, and 0x08-0x17 stay 0xFF.
        const std::uint64_t block_start = it->second.start;
        const std::uint64_t block_end = block_start + it->second.bytes.size();
        // Blocks of a loaded module do not overlap, so they start in the same order as they end.
        if (block_start >= last)
            break;
        const std::uint64_t from = std::max(first, block_start);
        const std::uint64_t to = std::min(last, block_end);
        if (from < to)
            std::copy(it->second.bytes.begin() + std::ptrdiff_t(from - block_start),
                      it->second.bytes.begin() + std::ptrdiff_t(to - block_start),
                      destination + (from - first));
    }
}

} // namespace cldb
