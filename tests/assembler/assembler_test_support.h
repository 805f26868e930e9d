#pragma once
// Test support: runs the assembler on sources held in memory, and reads its ROM and HEX files back
// with readers written from the image file formats, as the debugger will read them.
#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/driver.h"
#include "assembler/file_system.h"

namespace marlox::test {

struct RunResult {
    int status = 0;
    std::string out;
    std::string err;
    std::string listing;
    std::string rom;
    std::string hex;
    bool romWritten = false;
    bool hexWritten = false;
};

// Assembles "t.asm" with the given text; more files (includes, configuration) may be given.
inline RunResult assembleText(const std::string& source, std::vector<std::string> arguments = {},
                              const std::map<std::string, std::string>& moreFiles = {}) {
    MemoryFileSystem files;
    files.files["t.asm"] = source;
    for (const auto& [name, content] : moreFiles)
        files.files[name] = content;
    arguments.insert(arguments.begin(), "t");
    std::ostringstream out;
    std::ostringstream err;
    RunResult result;
    result.status = runAssembler(arguments, files, out, err);
    result.out = out.str();
    result.err = err.str();
    result.listing = files.files.count("t.lst") ? files.files["t.lst"] : "";
    result.romWritten = files.files.count("t.rom") != 0;
    result.hexWritten = files.files.count("t.hex") != 0;
    result.rom = result.romWritten ? files.files["t.rom"] : "";
    result.hex = result.hexWritten ? files.files["t.hex"] : "";
    return result;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

// The pass-2 part of a listing: the lines between the banner block and the closing report.
inline std::vector<std::string> bodyLines(const std::string& listing) {
    std::vector<std::string> all = splitLines(listing);
    std::vector<std::string> body;
    std::size_t i = 2; // banner and its empty line
    for (; i < all.size(); ++i) {
        if (all[i].rfind("CheckSum = ", 0) == 0)
            break;
        body.push_back(all[i]);
    }
    if (!body.empty() && body.back().empty())
        body.pop_back();
    return body;
}

// The hexadecimal digit rule of the image readers: letters beyond F give values above 15.
inline int digitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 55;
    if (c >= 'a' && c <= 'z')
        return c - 87;
    return 0;
}

// Reads a .rom file: 8 bytes per line from address 0, hexadecimal digits only, at most 16 per line.
inline std::map<int, int> readRomFile(const std::string& text) {
    std::map<int, int> memory;
    int address = -8;
    for (const std::string& line : splitLines(text)) {
        address += 8;
        std::string digits;
        for (char c : line)
            if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < 16)
                digits.push_back(c);
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            memory[address + static_cast<int>(i / 2)] =
                (digitValue(digits[i]) * 16 + digitValue(digits[i + 1])) & 0xFF;
    }
    return memory;
}

struct HexRecord {
    int type = 0;
    int address = 0;
    std::vector<int> data;
    bool checksumValid = false;
};

// Reads Intel HEX records, and checks each checksum (the debugger does not, the writer must be right).
inline std::vector<HexRecord> readHexFile(const std::string& text) {
    std::vector<HexRecord> records;
    for (const std::string& line : splitLines(text)) {
        HexRecord record;
        if (line.size() < 11 || line[0] != ':')
            continue;
        auto byteAt = [&](std::size_t position) {
            return (digitValue(line[position]) * 16 + digitValue(line[position + 1])) & 0xFF;
        };
        int length = byteAt(1);
        record.address = byteAt(3) * 256 + byteAt(5);
        record.type = byteAt(7);
        int sum = length + byteAt(3) + byteAt(5) + record.type;
        for (int i = 0; i < length && 9 + 2 * i + 1 < static_cast<int>(line.size()); ++i) {
            record.data.push_back(byteAt(9 + 2 * static_cast<std::size_t>(i)));
            sum += record.data.back();
        }
        std::size_t checksumAt = 9 + 2 * static_cast<std::size_t>(length);
        record.checksumValid = checksumAt + 2 == line.size() && ((sum + byteAt(checksumAt)) & 0xFF) == 0;
        records.push_back(record);
    }
    return records;
}

// The code bytes of a ROM file, in address order.
inline std::vector<int> romBytes(const std::string& rom) {
    std::vector<int> bytes;
    for (const auto& [address, value] : readRomFile(rom))
        bytes.push_back(value);
    return bytes;
}

} // namespace marlox::test
