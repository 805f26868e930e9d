/*
 * Performs checked MR reads. read_memory_block clamps the count, runs exchange_once, runs it once
 * more when the result is a line fault (wrong checksum or over-long reply), and copies the data
 * out only when the result is done. exchange_once sends the request, reads status, data and
 * checksum into a 258-byte buffer and sorts the reply into an outcome. describe turns an outcome
 * into message text.
 */
#include "formats/mr_exchange.h"

#include "formats/mw_packet.h"
#include "link/host_stream.h"
#include "link/serial_exception.h"

#include <algorithm>
#include <array>

namespace cldb {

namespace {

// One MR exchange and the verdict on its reply.
mr_result exchange_once(host_stream& stream, char area_code, std::uint32_t address, std::uint32_t count,
                        std::array<std::uint8_t, 256 + 2>& reply) {
    std::vector<std::uint8_t> request = mr_request(area_code, address, count);
    stream.send(request.data(), request.size());
    stream.flush();
    mr_result result;
    try {
        // Asks for count + 2 bytes (status, count data bytes, checksum); for count 256 that is
        // 258, the buffer's size. Any serial_exception other than reply-too-long is rethrown.
        result.received = stream.read(reply.data(), count + 2);
    } catch (const serial_exception& failure) {
        if (failure.code() != serial_reply_too_long) {
            throw;
        }
        result.how = mr_result::outcome::too_long;
        return result;
    }
    stream.clear();
    // When nothing came, the result keeps its default outcome, no_reply.
    if (result.received == 0) {
        return result;
    }
    result.status = static_cast<std::int8_t>(reply[0]);
    const bool complete = stream.reply_complete();
    // Tested before the length check, so a complete reply made of one non-zero status byte counts
    // as a refusal and not as a reply cut short.
    if (complete && result.status != 0 && result.received == 1) {
        // A refusal comes as its status byte alone.
        result.how = mr_result::outcome::refused;
        return result;
    }
    if (!complete || result.received < count + 2) {
        result.how = mr_result::outcome::cut_short;
        return result;
    }
    if (result.status != 0) {
        result.how = mr_result::outcome::refused;
        return result;
    }
    // The data bytes and the checksum byte after them add up to 0.
    std::uint8_t sum = 0;
    // Adds reply[1] to reply[count + 1] modulo 256; for example data 0x10 and 0x20 with checksum
    // 0xD0 add up to 0x100, which is 0 as a byte.
    for (std::size_t index = 1; index < count + 2; ++index) {
        sum = static_cast<std::uint8_t>(sum + reply[index]);
    }
    result.how = sum == 0 ? mr_result::outcome::done : mr_result::outcome::checksum_wrong;
    return result;
}

} // namespace

mr_result read_memory_block(host_stream& stream, char area_code, std::uint32_t address, std::uint32_t count,
                            std::uint8_t* data) {
    std::array<std::uint8_t, 256 + 2> reply{};
    // A count of 0 becomes 1 and 300 becomes 256; the request's count byte then holds the low 8
    // bits, so 256 is sent as 0.
    count = std::clamp<std::uint32_t>(count, 1, 256);
    mr_result result = exchange_once(stream, area_code, address, count, reply);
    if (result.line_fault()) {
        result = exchange_once(stream, area_code, address, count, reply);
    }
    if (result.ok()) {
        // Skips the status byte at reply[0] and copies only the count data bytes, leaving out the
        // checksum.
        std::copy_n(reply.begin() + 1, count, data);
    }
    return result;
}

std::string describe(const mr_result& result) {
    switch (result.how) {
    case mr_result::outcome::done:
        return {};
    case mr_result::outcome::refused:
        return "the board refused the read";
    case mr_result::outcome::no_reply:
    case mr_result::outcome::cut_short:
        return "no complete reply from the board";
    case mr_result::outcome::checksum_wrong:
        return "the reply's checksum is wrong";
    case mr_result::outcome::too_long:
        return "the reply is longer than the request allows";
    }
    return {};
}

} // namespace cldb
