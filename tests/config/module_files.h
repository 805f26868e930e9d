// Builds module headers and personality files for the tests.
#pragma once

#include "base/mbin_header.h"

#include <fstream>
#include <string>
#include <vector>

inline std::vector<uint8_t> sample_body(size_t count, uint8_t seed) {
    std::vector<uint8_t> body(count);
    for (size_t i = 0; i < count; ++i)
        body[i] = static_cast<uint8_t>(seed + i * 7);
    return body;
}

// Sets byte 63 so the 64 bytes sum to zero again after an edit.
inline void fix_header_checksum(cldb::MBinHeader::bytes_type& raw) {
    unsigned sum = 0;
    for (size_t i = 0; i < 63; ++i)
        sum += raw[i];
    raw[63] = static_cast<uint8_t>(-sum & 0xFF);
}

// Three modules, NANO, MICRO and FPGA; with damage set the first header's checksum is wrong.
inline void write_personality(const std::string& file_name, uint8_t seed, bool damage = false) {
    std::ofstream file(file_name, std::ios::binary | std::ios::trunc);
    const char* names[3] = {" NANO", "MICRO", " FPGA"};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> body = sample_body(100 + 50 * i, uint8_t(seed + i));
        auto header = cldb::MBinHeader::compose(names[i], "PB02B", "NET", 1, 4, body);
        if (damage && i == 0)
            header[63] ^= 1;
        file.write(reinterpret_cast<const char*>(header.data()), header.size());
        file.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    }
}
