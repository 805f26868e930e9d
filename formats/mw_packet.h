// The memory packets: MR reads a block of a board memory, MW writes one. Both travel in one command
// frame; MW carries a checksum that makes all its bytes add up to zero.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cldb {

class host_stream;

class mw_packet {
public:
    static constexpr std::size_t max_data = 128;

    // Fills from raw bytes; more than 128 are cut to 128.
    void fill(char area_code, std::int32_t address, const std::uint8_t* bytes, std::size_t count);
    // The request: 'M' 'W' area, address (3 bytes, high first), data, checksum.
    std::vector<std::uint8_t> request() const;
    // Sends the request and reads the reply (at most 10 bytes); returns the reply's status byte, or -1
    // when no complete reply came back.
    int exchange(host_stream& stream);

    std::array<std::uint8_t, 20> reply{};
    char area_code = 0;
    std::int32_t address = 0;
    std::int32_t length = 0;
    std::uint8_t checksum = 0;
    std::array<std::uint8_t, 3> address_bytes{};
    std::array<std::uint8_t, max_data> data{};

private:
    void finish();
};

// The MR request for `count` bytes (the count byte carries its low 8 bits).
std::vector<std::uint8_t> mr_request(char area_code, std::uint32_t address, std::uint32_t count);

} // namespace cldb
