// Builders of Intel HEX and S-record lines with correct checksums, and a scratch file for the file
// reader tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

inline std::string hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// ":LLAAAATT<data>CC" with the checksum that makes the byte sum zero.
inline std::string intel_hex_line(unsigned type, unsigned address, const std::vector<std::uint8_t>& data) {
    unsigned sum = unsigned(data.size()) + (address >> 8) + address + type;
    std::string line = ":" + hex2(unsigned(data.size())) + hex2(address >> 8) + hex2(address) + hex2(type);
    for (std::uint8_t byte : data) {
        sum += byte;
        line += hex2(byte);
    }
    return line + hex2(0x100 - (sum & 0xFF));
}

// "ST LL <address> <data> CC" with the checksum that makes the sum from the length on 0xFF.
inline std::string s_record_line(char type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    const int address_bytes = type == '2' || type == '8' ? 3 : type == '3' || type == '7' ? 4 : 2;
    const unsigned length = unsigned(address_bytes + data.size() + 1);
    unsigned sum = length;
    std::string line = std::string("S") + type + hex2(length);
    for (int i = address_bytes - 1; i >= 0; --i) {
        sum += (address >> (8 * i)) & 0xFF;
        line += hex2(address >> (8 * i));
    }
    for (std::uint8_t byte : data) {
        sum += byte;
        line += hex2(byte);
    }
    return line + hex2(~sum);
}

inline std::vector<std::uint8_t> counting_bytes(std::size_t count, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// A file in the temporary folder, removed when the object goes.
class scratch_file {
public:
    explicit scratch_file(const std::string& name, const std::string& content) {
        std::random_device seed;
        folder_ = std::filesystem::temp_directory_path() / ("q8target-" + std::to_string(seed()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / name).string();
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~scratch_file() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

inline std::string fixture(const std::string& name) {
    return std::string(Q8_SOURCE_DIR) + "/tests/formats/files/" + name;
}
