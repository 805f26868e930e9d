// Frame coding, faults, timed delivery and modem lines of the simulated serial line.
#include "board/line.h"

#include "wire/frame.h"

#include <algorithm>

namespace q8board {

namespace {
using wire::command_marker;
using wire::end_marker;
using wire::escape;
using wire::reply_marker;
} // namespace

// Returns true once per complete frame. The payload then stays readable until the next start
// marker or reset, and bytes outside a frame are ignored unless they form ESC plus the start
// marker.
bool CommandFrameDecoder::feed(std::uint8_t byte) {
    if (escape_) {
        escape_ = false;
        if (byte == command_marker) { // a new start marker, also inside a frame: start over
            payload_.clear();
            inside_ = true;
            overflow_ = false;
            return false;
        }
        // An escaped byte outside a frame is dropped; only the start marker can open a frame.
        if (!inside_) {
            return false;
        }
        if (byte == end_marker) {
            inside_ = false;
            if (overflow_) { // an oversized frame is dropped whole rather than answered cut short
                payload_.clear();
                return false;
            }
            return true;
        }
        // ESC ESC is one ESC; ESC with any other byte gives that byte, as the host's reply decoder does.
    } else if (byte == escape) {
        escape_ = true;
        return false;
    } else if (!inside_) {
        return false;
    }
    // Bytes beyond max_payload are not stored, and overflow_ makes the end marker discard the
    // frame.
    if (payload_.size() < max_payload) {
        payload_.push_back(byte);
    } else {
        overflow_ = true;
    }
    return false;
}

void CommandFrameDecoder::reset() {
    payload_.clear();
    inside_ = false;
    escape_ = false;
    overflow_ = false;
}

std::vector<std::uint8_t> encode_reply_frame(std::span<const std::uint8_t> data) {
    // For example, data {0x41, ESC} becomes ESC, reply marker, 0x41, ESC, ESC, ESC, end marker.
    std::vector<std::uint8_t> wire{escape, reply_marker};
    wire.reserve(data.size() + 8);
    for (std::uint8_t byte : data) {
        wire.push_back(byte);
        if (byte == escape) {
            wire.push_back(escape);
        }
    }
    wire.push_back(escape);
    wire.push_back(end_marker);
    return wire;
}

LineModel::LineModel(duration start_up_time, std::uint32_t baud_rate)
    : start_up_time_(start_up_time), host_baud_(baud_rate), board_baud_(baud_rate) {}

std::vector<std::vector<std::uint8_t>> LineModel::receive(std::span<const std::uint8_t> bytes) {
    std::vector<std::vector<std::uint8_t>> frames;
    // When the two sides' speeds differ the bytes are lost whole; the decoder is not fed, so its
    // state stays as it was.
    if (host_baud_ != board_baud_) {
        return frames;
    }
    for (std::uint8_t byte : bytes) {
        if (decoder_.feed(byte)) {
            // A limit of zero turns recording off; otherwise the oldest frame gives way so at most
            // record_limit_ are kept.
            if (record_limit_ > 0) {
                if (record_.size() >= record_limit_) {
                    record_.pop_front();
                }
                record_.push_back(decoder_.payload());
            }
            frames.push_back(decoder_.payload());
        }
    }
    return frames;
}

void LineModel::set_record_limit(std::size_t frames) {
    record_limit_ = frames;
    // Lowering the limit drops the oldest recorded frames first.
    while (record_.size() > record_limit_) {
        record_.pop_front();
    }
}

void LineModel::send_reply(std::span<const std::uint8_t> data, duration now) {
    std::vector<std::uint8_t> wire = encode_reply_frame(data);
    std::vector<duration> arrival(wire.size(), now);
    // Each byte takes ten bit times, about 1.04 ms at 9600 baud, and byte i arrives at now + (i +
    // 1) byte times. With transfer time off, every byte arrives at now.
    if (transfer_time_ && board_baud_ > 0) {
        duration byte_time =
            std::chrono::duration_cast<duration>(std::chrono::duration<double>(10.0 / board_baud_));
        for (std::size_t i = 0; i < arrival.size(); ++i) {
            arrival[i] = now + byte_time * static_cast<long long>(i + 1);
        }
    }
    // Every active fault applies to this reply in list order, so an earlier drop shifts the
    // indices seen by later faults. Each fault spends one of its replies and leaves the list when
    // none remain.
    for (auto& fault : faults_) {
        switch (fault.kind) {
        case ReplyFault::Kind::silence:
            wire.clear();
            arrival.clear();
            break;
        case ReplyFault::Kind::drop:
            if (fault.byte_index < wire.size()) {
                wire.erase(wire.begin() + static_cast<std::ptrdiff_t>(fault.byte_index));
                arrival.erase(arrival.begin() + static_cast<std::ptrdiff_t>(fault.byte_index));
            }
            break;
        case ReplyFault::Kind::corrupt:
            if (fault.byte_index < wire.size()) {
                wire[fault.byte_index] ^= fault.corrupt_mask;
            }
            break;
        case ReplyFault::Kind::pad:
            if (wire.size() >= 2) {
                // Inserts byte_index copies of corrupt_mask just before the closing ESC and end
                // marker, timed with that closing ESC.
                wire.insert(wire.end() - 2, fault.byte_index, fault.corrupt_mask);
                arrival.insert(arrival.end() - 2, fault.byte_index, arrival[arrival.size() - 2]);
            }
            break;
        case ReplyFault::Kind::delay:
            // The delay shifts byte byte_index and every byte after it.
            for (std::size_t i = fault.byte_index; i < arrival.size(); ++i) {
                arrival[i] += fault.delay;
            }
            break;
        }
        if (fault.replies > 0) {
            --fault.replies;
        }
    }
    std::erase_if(faults_, [](const ReplyFault& fault) { return fault.replies == 0; });

    // Bytes of one line never overtake each other.
    duration last = queue_.empty() ? now : queue_.back().arrival;
    // Each byte keeps the board speed it was sent at. A reply queued while an earlier one is still
    // in flight starts no sooner than that reply's last byte.
    for (std::size_t i = 0; i < wire.size(); ++i) {
        last = std::max(last, arrival[i]);
        queue_.push_back({wire[i], last, board_baud_});
    }
}

std::vector<std::uint8_t> LineModel::take_arrived(std::size_t max, duration now) {
    std::vector<std::uint8_t> out;
    bool garbled = false;
    while (out.size() < max && !queue_.empty() && queue_.front().arrival <= now) {
        // A byte sent at a line speed other than the host's is nothing the host can use. Each byte keeps
        // the speed it was sent at, so a reply sent just before the board changes speed still arrives.
        garbled = garbled || queue_.front().baud_rate != host_baud_;
        out.push_back(queue_.front().value);
        queue_.pop_front();
    }
    // One byte at a foreign speed spoils the whole batch, yet the bytes are still taken off the
    // queue.
    if (garbled) {
        out.clear();
    }
    return out;
}

LineModel::duration LineModel::next_arrival() const {
    // A value of -1 means nothing is queued.
    return queue_.empty() ? duration(-1) : queue_.front().arrival;
}

bool LineModel::set_lines(bool dtr, bool rts, duration now) {
    bool was_held = held_in_reset();
    dtr_ = dtr;
    rts_ = rts;
    // While held in reset the board hears and sends nothing, so queued reply bytes and a half-read
    // frame are lost.
    if (held_in_reset()) {
        queue_.clear();
        decoder_.reset();
        return false;
    }
    // Only the release from reset restarts the board and returns true; every other line change
    // returns false.
    if (was_held) {
        restart(now);
        return true;
    }
    return false;
}

bool LineModel::starting_up(duration now) const {
    return now - start_up_began_ < start_up_time_;
}

// CTS, DSR and carrier detect are always on; ring shows while the board is held in reset or still
// starting up.
std::uint8_t LineModel::modem_status(duration now) const {
    std::uint8_t status = modem_cts | modem_dsr | modem_carrier_detect;
    if (held_in_reset() || starting_up(now)) {
        status |= modem_ring;
    }
    return status;
}

void LineModel::restart(duration now) {
    // Restarting begins a new start-up period and drops pending bytes in both directions.
    start_up_began_ = now;
    queue_.clear();
    decoder_.reset();
}

} // namespace q8board
