/*
 * Carries out the flash monitor's commands over a serialbuf. Each command's request() builds the
 * frame: the code byte, big-endian numbers and, for dump and program, a negated-sum checksum. Its
 * exchange() sends the frame on a host_stream, reads one reply cut to a per-command limit and
 * turns it into a reply struct whose valid flag says whether the answer matched. Dump and program
 * repeat the exchange up to `attempts` times, and the CRC command rereads its reply up to `reads`
 * times. wait_while_busy polls the status command until the board stops reporting busy.
 */
#include "formats/flash_monitor.h"

#include "base/cldb_exception.h"
#include "base/clock.h"
#include "link/host_stream.h"
#include "link/serial_exception.h"
#include "wire/monitor.h"

#include <algorithm>
#include <new>

namespace cldb {

namespace {

// One exchange on a fresh stream over the connection's buffer: request, flush (one frame), one reply
// frame cut to `limit` bytes.
std::vector<std::uint8_t> exchange_once(serialbuf& link, const std::vector<std::uint8_t>& request,
                                        std::size_t limit) {
    host_stream stream(link);
    stream.send(request.data(), request.size());
    stream.flush();
    // The buffer starts at `limit` bytes and is cut to the count read returns; the callers treat a
    // serial_exception with code serial_reply_too_long from here as a reply longer than the limit.
    std::vector<std::uint8_t> reply(limit);
    reply.resize(stream.read(reply.data(), limit));
    return reply;
}

// The one-byte replies: exactly the command code.
bool echoes(const std::vector<std::uint8_t>& reply, std::uint8_t code) {
    return reply.size() == 1 && reply[0] == code;
}

// Two's complement of the 8-bit sum, so the bytes plus this value add to 0 modulo 256. For
// example, 0x01 and 0x02 sum to 0x03 and give 0xFD, and 0x03 + 0xFD = 0x100, which is 0 in 8 bits.
std::uint8_t negated_sum(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t index = 0; index < count; ++index) {
        sum = static_cast<std::uint8_t>(sum + bytes[index]);
    }
    return static_cast<std::uint8_t>(-sum);
}

} // namespace

// Most significant byte first: 0x12345678 appends 0x12, 0x34, 0x56, 0x78.
void append_big_endian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Reads exactly four bytes, the inverse of append_big_endian; the caller must supply all four.
std::uint32_t read_big_endian(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::size_t FmDumpReply::copy(std::uint8_t* destination, std::size_t offset, std::size_t count) const {
    // An offset at or past the end copies nothing. Otherwise count is cut to what follows offset:
    // 10 data bytes, offset 8 and count 256 copy 2.
    if (offset >= data.size()) {
        return 0;
    }
    count = std::min(count, data.size() - offset);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), count, destination);
    return count;
}

FmStatusReply FmStatusCmd::exchange(serialbuf& link) const {
    FmStatusReply result;
    std::vector<std::uint8_t> reply;
    try {
        // A valid status reply is 5 bytes (code plus four status bytes). The limit of 10 makes the
        // emulator's longer record fail as too long, while every other serial failure is rethrown.
        reply = exchange_once(link, request(), 10);
    } catch (const serial_exception& failure) {
        // Whatever answered is no flash monitor: the emulator firmware answers the same request code
        // with its longer status record.
        if (failure.code() != serial_reply_too_long) {
            throw;
        }
        return result;
    }
    // Any other reply leaves valid false, so ready() and busy() both read false on it.
    if (reply.size() == 5 && reply[0] == wire::monitor::status) {
        result.valid = true;
        std::copy(reply.begin() + 1, reply.end(), result.status.begin());
    }
    return result;
}

std::vector<std::uint8_t> FmDumpCmd::request() const {
    std::vector<std::uint8_t> bytes{wire::monitor::dump};
    append_big_endian(bytes, address_);
    append_big_endian(bytes, length_);
    bytes.push_back(negated_sum(bytes.data() + 1, 8));
    return bytes;
}

FmDumpReply FmDumpCmd::exchange(serialbuf& link) const {
    // A reply frame never holds more than the receive area, so a larger buffer would stay unused.
    const std::size_t limit =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{length_} + 2, serialbuf::area_size));
    FmDumpReply result;
    result.address = address_;
    try {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            std::vector<std::uint8_t> reply;
            try {
                reply = exchange_once(link, request(), limit);
            } catch (const serial_exception& failure) {
                if (failure.code() != serial_reply_too_long) {
                    throw;
                }
                // An over-long reply is recorded and the next attempt made; if every attempt ends
                // this way, the reply keeps this problem with valid false.
                result.problem = "the reply is longer than the request allows";
                continue;
            }
            // A reply that fits clears the problem, so a short reply or one with the wrong code
            // leaves valid false with an empty problem and the loop tries again.
            result.problem.clear();
            if (reply.size() >= 2 && reply[0] == wire::monitor::dump) {
                // The sum runs over data and checksum together and is 0 only when the checksum
                // matches; the data is what lies between the code byte and the checksum.
                if (negated_sum(reply.data() + 1, reply.size() - 1) == 0) {
                    result.valid = true;
                    result.data.assign(reply.begin() + 1, reply.end() - 1);
                    break;
                }
                result.problem = "the reply's checksum is wrong";
            }
        }
    } catch (const std::bad_alloc&) {
        // Only bad_alloc becomes CldbException; serial failures other than too-long leave exchange
        // unchanged.
        throw CldbException("out of memory");
    }
    return result;
}

std::vector<std::uint8_t> FmProgramCmd::request() const {
    std::vector<std::uint8_t> bytes{wire::monitor::program};
    append_big_endian(bytes, address_);
    bytes.insert(bytes.end(), data_.begin(), data_.end());
    // Unlike dump's fixed 8 bytes, the checksum here covers the address and every data byte, but
    // never the code byte.
    bytes.push_back(negated_sum(bytes.data() + 1, bytes.size() - 1));
    return bytes;
}

FmProgramReply FmProgramCmd::exchange(serialbuf& link) const {
    FmProgramReply result;
    // Stops at the first echoed reply; a serial_exception from exchange_once is not caught, so it
    // ends all remaining attempts.
    for (int attempt = 0; attempt < attempts && !result.valid; ++attempt) {
        result.valid = echoes(exchange_once(link, request(), 5), wire::monitor::program);
    }
    return result;
}

std::vector<std::uint8_t> FmGotoCmd::request() const {
    std::vector<std::uint8_t> bytes{wire::monitor::go_to};
    append_big_endian(bytes, address_);
    return bytes;
}

FmGotoReply FmGotoCmd::exchange(serialbuf& link) const {
    // Goto, baud and enable are tried once, with no retry.
    return FmGotoReply{echoes(exchange_once(link, request(), 5), wire::monitor::go_to)};
}

FmBaudReply FmBaudCmd::exchange(serialbuf& link) const {
    return FmBaudReply{echoes(exchange_once(link, request(), 5), wire::monitor::baud)};
}

std::vector<std::uint8_t> FmCrcCmd::request() const {
    std::vector<std::uint8_t> bytes{wire::monitor::crc};
    append_big_endian(bytes, start_);
    append_big_endian(bytes, end_);
    return bytes;
}

FmCrcReply FmCrcCmd::exchange(serialbuf& link) const {
    // The stream is kept across the rereads below so that one request is answered by one of
    // several reads, which exchange_once cannot do.
    host_stream stream(link);
    std::vector<std::uint8_t> request_bytes = request();
    stream.send(request_bytes.data(), request_bytes.size());
    stream.flush();
    std::array<std::uint8_t, 10> reply{};
    std::size_t count = 0;
    // Stops at the first read that returns bytes, after at most `reads` reads; a throwing read
    // counts like an empty one.
    for (int read = 0; read < reads && count == 0; ++read) {
        try {
            count = stream.read(reply.data(), reply.size());
        } catch (const serial_exception&) {
            count = 0; // a failed read counts as no bytes
        }
    }
    FmCrcReply result;
    // 5 bytes: the code and a 4-byte big-endian CRC; count never exceeds the 10-byte array.
    if (count == 5 && reply[0] == wire::monitor::crc) {
        result.valid = true;
        result.crc = read_big_endian(reply.data() + 1);
    }
    return result;
}

FmEnableReply FmEnableCmd::exchange(serialbuf& link) const {
    return FmEnableReply{echoes(exchange_once(link, request(), 5), wire::monitor::enable)};
}

// Returns true at the first answer that is not busy, including one that is not valid, since busy()
// is false then. It gives up only when more than busy_wait_limit_ms have passed and at least 100
// answers came: after 12 s with 40 busy answers polling goes on, and stops at the 100th. A
// throwing exchange propagates.
bool wait_while_busy(serialbuf& link, engine_clock& clock) {
    const std::int64_t start = clock.now_ms();
    FmStatusCmd status;
    // Both a time and a number of busy answers: a host that was not scheduled for a while has not
    // given the board its time.
    for (int busy_answers = 1; status.exchange(link).busy(); ++busy_answers) {
        if (clock.now_ms() - start > busy_wait_limit_ms && busy_answers >= busy_wait_minimum_answers) {
            return false;
        }
    }
    return true;
}

} // namespace cldb
