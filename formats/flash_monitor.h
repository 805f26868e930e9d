// The board's flash monitor: seven one-byte commands, each sent as one frame and answered by one
// reply frame. Each command class builds its request and exchanges it (with its retries) for a reply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wire/monitor.h"

namespace cldb {

class engine_clock;
class serialbuf;

struct FmStatusReply {
    bool valid = false;
    std::array<std::uint8_t, 4> status{};
    // The monitor accepts commands (status byte 1, bit 7).
    bool ready() const { return valid && (status[0] & wire::monitor::ready_bit) != 0; }
    // A program operation is still running (status byte 4, bit 0).
    bool busy() const { return valid && (status[3] & wire::monitor::busy_bit) != 0; }
};

struct FmDumpReply {
    bool valid = false;
    // Why the last attempt was not valid when a reply came but the line spoiled it ("the reply's
    // checksum is wrong", "the reply is longer than the request allows"); empty otherwise.
    std::string problem;
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;

    std::size_t data_length() const { return data.size(); }
    // The byte at `index` of the data, 0 outside it.
    std::uint8_t byte(std::size_t index) const { return index < data.size() ? data[index] : 0; }
    // Copies up to `count` data bytes from `offset`; returns how many were available.
    std::size_t copy(std::uint8_t* destination, std::size_t offset, std::size_t count) const;
};

struct FmProgramReply {
    bool valid = false;
};
struct FmGotoReply {
    bool valid = false;
};
struct FmBaudReply {
    bool valid = false;
};
struct FmCrcReply {
    bool valid = false;
    std::uint32_t crc = 0;
};
struct FmEnableReply {
    bool valid = false;
};

class FmStatusCmd {
public:
    std::vector<std::uint8_t> request() const { return {wire::monitor::status}; }
    FmStatusReply exchange(serialbuf& link) const;
};

class FmDumpCmd {
public:
    static constexpr int attempts = 3;
    FmDumpCmd(std::uint32_t address, std::uint32_t length) : address_(address), length_(length) {}
    // 0x02, address, length, and the two's complement of the 8-bit sum of the eight number bytes.
    std::vector<std::uint8_t> request() const;
    // Throws CldbException("out of memory") when the reply buffer cannot be had.
    FmDumpReply exchange(serialbuf& link) const;

private:
    std::uint32_t address_;
    std::uint32_t length_;
};

class FmProgramCmd {
public:
    static constexpr int attempts = 3;
    FmProgramCmd(std::uint32_t address, const std::uint8_t* data, std::size_t length)
        : address_(address), data_(data, data + length) {}
    // 0x03, address, data, and the two's complement of the 8-bit sum of the address and data bytes.
    std::vector<std::uint8_t> request() const;
    FmProgramReply exchange(serialbuf& link) const;

private:
    std::uint32_t address_;
    std::vector<std::uint8_t> data_;
};

class FmGotoCmd {
public:
    explicit FmGotoCmd(std::uint32_t address) : address_(address) {}
    std::vector<std::uint8_t> request() const;
    FmGotoReply exchange(serialbuf& link) const;

private:
    std::uint32_t address_;
};

class FmBaudCmd {
public:
    // 0 = 19200, 1 = 38400, 2 = 57600, 3 = 115200; any other index becomes 0.
    explicit FmBaudCmd(int rate_index) : rate_index_(rate_index >= 0 && rate_index <= 3 ? rate_index : 0) {}
    std::vector<std::uint8_t> request() const {
        return {wire::monitor::baud, static_cast<std::uint8_t>(rate_index_)};
    }
    FmBaudReply exchange(serialbuf& link) const;

private:
    int rate_index_;
};

class FmCrcCmd {
public:
    // The board may take a while: the reply is read this many times until a byte arrives.
    static constexpr int reads = 10;
    FmCrcCmd(std::uint32_t start, std::uint32_t end) : start_(start), end_(end) {}
    std::vector<std::uint8_t> request() const;
    FmCrcReply exchange(serialbuf& link) const;

private:
    std::uint32_t start_;
    std::uint32_t end_;
};

class FmEnableCmd {
public:
    std::vector<std::uint8_t> request() const { return {wire::monitor::enable}; }
    FmEnableReply exchange(serialbuf& link) const;
};

// After an accepted program reply: status exchanges until one is not valid or not busy. A board that
// stays busy longer than the limit (by `clock`), over at least 100 answers, is given up on: false.
inline constexpr std::int64_t busy_wait_limit_ms = 10000;
inline constexpr int busy_wait_minimum_answers = 100;
bool wait_while_busy(serialbuf& link, engine_clock& clock);

// Big-endian helpers shared by the protocol and the table.
void append_big_endian(std::vector<std::uint8_t>& bytes, std::uint32_t value);
std::uint32_t read_big_endian(const std::uint8_t* bytes);

} // namespace cldb
