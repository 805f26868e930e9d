/*
 * Builds MW and MR request frames and runs one MW exchange. fill stores the area, the address and
 * up to 128 bytes, then finish derives the address bytes and the checksum, so request() and
 * exchange() only make sense after fill. exchange sends request() and puts the reply in the
 * packet's reply array.
 */
#include "formats/mw_packet.h"

#include "link/host_stream.h"
#include "wire/requests.h"

#include <algorithm>

namespace cldb {

void mw_packet::fill(char code, std::int32_t start, const std::uint8_t* bytes, std::size_t count) {
    area_code = code;
    address = start;
    // For example, 200 bytes are cut to 128.
    length = static_cast<std::int32_t>(std::min(count, max_data));
    std::copy_n(bytes, length, data.begin());
    finish();
}

void mw_packet::finish() {
    // Only the low 24 bits go on the wire, high byte first: 0x012345 gives 01 23 45.
    auto value = static_cast<std::uint32_t>(address);
    address_bytes = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value)};
    unsigned sum = wire::request::memory + wire::memory_form::write + static_cast<std::uint8_t>(area_code) +
                   address_bytes[0] + address_bytes[1] + address_bytes[2];
    for (std::int32_t index = 0; index < length; ++index) {
        sum += data[index];
    }
    // Makes every request byte add up to 0 modulo 256: a sum of 0x1F3 gives 0x100 - 0xF3 = 0x0D; a
    // low byte of 0 gives 0x100, which is 0 as a byte.
    checksum = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

std::vector<std::uint8_t> mw_packet::request() const {
    std::vector<std::uint8_t> bytes{
        wire::request::memory, wire::memory_form::write, static_cast<std::uint8_t>(area_code),
        address_bytes[0],      address_bytes[1],         address_bytes[2]};
    bytes.insert(bytes.end(), data.begin(), data.begin() + length);
    bytes.push_back(checksum);
    return bytes;
}

int mw_packet::exchange(host_stream& stream) {
    std::vector<std::uint8_t> bytes = request();
    stream.send(bytes.data(), bytes.size());
    stream.flush();
    std::size_t count = stream.read(reply.data(), 10);
    // Leave the stream clean for the next exchange.
    stream.clear();
    if (count == 0 || !stream.reply_complete()) {
        return -1;
    }
    return reply[0];
}

std::vector<std::uint8_t> mr_request(char area_code, std::uint32_t address, std::uint32_t count) {
    return {wire::request::memory,
            wire::memory_form::read,
            static_cast<std::uint8_t>(area_code),
            static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(count)};
}

} // namespace cldb
