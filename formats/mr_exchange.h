// One checked MR exchange: a block of board memory read with its reply's length and checksum verified,
// and asked for once more when the line spoiled the reply (a read can be repeated without harm).
#pragma once

#include <cstdint>
#include <string>

namespace cldb {

class host_stream;

struct mr_result {
    enum class outcome {
        done,           // every byte came and the checksum holds
        refused,        // the board answered with a non-zero status alone
        no_reply,       // nothing came in time
        cut_short,      // a reply came with fewer bytes than asked for
        checksum_wrong, // the data and the checksum byte do not add up to 0 (twice)
        too_long,       // the reply held more than the request can get (twice)
    };
    outcome how = outcome::no_reply;
    std::int32_t status = -1; // the reply's status byte when one came
    std::size_t received = 0; // data bytes of the last reply (status and checksum included)

    bool ok() const { return how == outcome::done; }
    // Whether the line itself spoiled the reply (not the board's refusal).
    bool line_fault() const { return how == outcome::checksum_wrong || how == outcome::too_long; }
};

// Reads `count` bytes (1 to 256) at `address` of the area into `data`, which holds `count` bytes; nothing
// is written to `data` unless the result is done. A wrong checksum or an over-long reply is asked
// again once; other line failures (a lost line, noise, an abort) throw serial_exception as usual.
mr_result read_memory_block(host_stream& stream, char area_code, std::uint32_t address, std::uint32_t count,
                            std::uint8_t* data);

// What went wrong, for "NAME: TEXT at ADDRESS": "the reply's checksum is wrong", "no complete reply from
// the board", ... (empty when done).
std::string describe(const mr_result& result);

} // namespace cldb
