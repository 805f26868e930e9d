// The serial line between host and board: command-frame decoding, the record of received frames,
// reply framing with injected faults, timed delivery of reply bytes, modem lines and line speed.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "board/clock.h"
#include "wire/modem.h"

namespace q8board {

// Modem status bits in the host's form.
using wire::modem_carrier_detect;
using wire::modem_cts;
using wire::modem_dsr;
using wire::modem_ring;

// A fault applied to the wire bytes of the board's next replies (start and end markers included).
struct ReplyFault {
    // pad: `byte_index` more data bytes of value `corrupt_mask` before the end marker (a reply longer
    // than its request allows).
    enum class Kind { drop, corrupt, delay, silence, pad };
    Kind kind = Kind::drop;
    std::size_t byte_index = 0;       // drop or corrupt this wire byte; delay it and all after it
    std::uint8_t corrupt_mask = 0xFF; // corrupt: XOR mask
    BoardClock::duration delay{};     // delay: how late the bytes arrive
    int replies = 1;                  // how many replies it spoils; -1: every reply until cleared
};

// Host-to-board frames: ESC 'C' payload ESC 'E', a payload ESC doubled. ESC 'C' inside a frame starts
// it again; bytes outside a frame are ignored.
class CommandFrameDecoder {
public:
    static constexpr std::size_t max_payload = 4096;

    // Returns true when the byte completed a frame; its payload is then payload().
    bool feed(std::uint8_t byte);
    const std::vector<std::uint8_t>& payload() const { return payload_; }
    void reset();

private:
    std::vector<std::uint8_t> payload_;
    bool inside_ = false;
    bool escape_ = false;
    bool overflow_ = false;
};

// Board-to-host frame: ESC 'R' data ESC 'E', a data ESC doubled.
std::vector<std::uint8_t> encode_reply_frame(std::span<const std::uint8_t> data);

class LineModel {
public:
    using duration = BoardClock::duration;

    LineModel(duration start_up_time, std::uint32_t baud_rate);

    // Host to board: decodes the bytes; returns the payloads of the frames they completed, and records
    // them. Bytes sent at a line speed other than the board's are lost.
    std::vector<std::vector<std::uint8_t>> receive(std::span<const std::uint8_t> bytes);

    // Board to host: frames the data, applies pending faults and queues the bytes for delivery.
    void send_reply(std::span<const std::uint8_t> data, duration now);
    // Takes up to `max` reply bytes that have arrived by `now`.
    std::vector<std::uint8_t> take_arrived(std::size_t max, duration now);
    // When the next queued byte arrives, or a negative duration when none is queued.
    duration next_arrival() const;

    // DTR and RTS from the host. Leaving the state where both are low restarts the board: returns true
    // then, and the ring indicator shows the start-up from `now`.
    bool set_lines(bool dtr, bool rts, duration now);
    bool held_in_reset() const { return !dtr_ && !rts_; }
    bool starting_up(duration now) const;
    // Listening: not held in reset and not starting up.
    bool ready(duration now) const { return !held_in_reset() && !starting_up(now); }
    std::uint8_t modem_status(duration now) const;
    // Starts the start-up period (power-up or reset); clears what was in transit.
    void restart(duration now);

    // With transfer time on, reply bytes arrive one after another at the board's line speed
    // (10 bits per byte: start, 8 data, stop) instead of all at once.
    void set_transfer_time(bool on) { transfer_time_ = on; }

    void set_host_baud_rate(std::uint32_t rate) { host_baud_ = rate; }
    void set_board_baud_rate(std::uint32_t rate) { board_baud_ = rate; }
    std::uint32_t host_baud_rate() const { return host_baud_; }
    std::uint32_t board_baud_rate() const { return board_baud_; }

    void add_fault(const ReplyFault& fault) { faults_.push_back(fault); }
    void clear_faults() { faults_.clear(); }

    // The last frames received, oldest first: at most record_limit() of them (a long-running board
    // keeps no history beyond that). A limit of 0 records nothing.
    std::vector<std::vector<std::uint8_t>> frame_record() const { return {record_.begin(), record_.end()}; }
    void clear_frame_record() { record_.clear(); }
    std::size_t record_limit() const { return record_limit_; }
    void set_record_limit(std::size_t frames);
    static constexpr std::size_t default_record_limit = 4096;

    // Reply bytes queued and not yet taken by the host.
    std::size_t queued_reply_bytes() const { return queue_.size(); }

private:
    struct QueuedByte {
        std::uint8_t value;
        duration arrival;
        std::uint32_t baud_rate; // the board's speed when it sent the byte
    };

    duration start_up_time_;
    duration start_up_began_{};
    std::uint32_t host_baud_;
    std::uint32_t board_baud_;
    bool dtr_ = true;
    bool rts_ = true;
    bool transfer_time_ = false;
    CommandFrameDecoder decoder_;
    std::deque<QueuedByte> queue_;
    std::vector<ReplyFault> faults_;
    std::deque<std::vector<std::uint8_t>> record_;
    std::size_t record_limit_ = default_record_limit;
};

} // namespace q8board
