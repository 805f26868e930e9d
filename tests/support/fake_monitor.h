// A flash monitor behind a fake serial line, for the engine's flash tests: it decodes each request
// frame, answers as the board's monitor does over a 0x40000-byte flash, and keeps every request.
// Faults can be set per page: a program never accepted, a dump never answered, a wrong CRC.
#pragma once

#include "engine/cldbmain.h"
#include "formats/flash_mct.h"
#include "formats/module_crc.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

namespace cldb::testing_support {

using bytes = std::vector<std::uint8_t>;

// Shared by the test and monitor_line: the line takes mutex around every access, and the helper
// methods take it themselves, so a test must not hold it while calling them.
struct monitor_state {
    std::mutex mutex;
    // The whole flash starts erased, every byte 0xFF.
    bytes flash = bytes(0x40000, 0xFF);
    std::vector<bytes> requests; // payloads, in order
    std::deque<std::uint8_t> incoming;
    bool running = true; // false: the emulator firmware answers instead of the monitor
    int busy_polls = 2;  // status replies with the busy bit after each program request
    // Counts the busy status replies still to give; each accepted program request sets it to
    // busy_polls.
    int busy_left = 0;
    // Addresses of program requests left unanswered; silent_dumps likewise holds dump start
    // addresses left unanswered.
    std::set<std::uint32_t> refused_pages;
    std::set<std::uint32_t> silent_dumps;
    // When set, the lowest bit of every CRC reply is flipped.
    bool wrong_crc = false;
    // Progress byte seen at each program request, when a test watches one.
    std::atomic<std::uint8_t>* watched_progress = nullptr;
    // One entry per program request while watched_progress is set, taken before the request is
    // checked, so refused requests are counted too.
    std::vector<int> progress_at_program;

    // The payloads whose first byte is `code`.
    std::vector<bytes> requests_with(std::uint8_t code) {
        std::lock_guard lock(mutex);
        std::vector<bytes> found;
        for (const bytes& request : requests) {
            if (!request.empty() && request[0] == code)
                found.push_back(request);
        }
        return found;
    }
    // Writes the table's image at FlashMCT::table_address, the place row() reads entries from.
    void install_table(const std::vector<FlashMCTEntry>& rows) {
        FlashMCT table(rows);
        bytes image = table.image();
        std::lock_guard lock(mutex);
        std::copy(image.begin(), image.end(), flash.begin() + FlashMCT::table_address);
    }
    FlashMCTEntry row(std::size_t index) {
        std::lock_guard lock(mutex);
        return FlashMCTEntry::from_bytes(flash.data() + FlashMCT::table_address +
                                         index * FlashMCTEntry::size);
    }
    // end is one past the last byte returned.
    bytes flash_range(std::uint32_t start, std::uint32_t end) {
        std::lock_guard lock(mutex);
        return bytes(flash.begin() + start, flash.begin() + end);
    }
};

// A factory table of `count` rows: row 0 the table, the others numbered modules.
inline std::vector<FlashMCTEntry> factory_rows(std::size_t count) {
    std::vector<FlashMCTEntry> rows(count);
    // Row 0 spans the table itself, 24 bytes per row; with count 3 it ends at table_address + 71.
    rows[0] = {0, 1, 0, FlashMCT::table_address, std::uint32_t(FlashMCT::table_address + count * 24 - 1),
               0, 0, 0};
    for (std::size_t i = 1; i < count; ++i) {
        // Row i sits at i * 0x1000 and spans 0x100 bytes, so row 2 covers 0x2000 to 0x20FF.
        rows[i] = {std::uint16_t(0x5F00 + i),
                   1,
                   0,
                   std::uint32_t(i * 0x1000),
                   std::uint32_t(i * 0x1000 + 0xFF),
                   0,
                   std::uint32_t(0xC0DE0000 + i),
                   0};
    }
    // The table CRC is computed while row 0's crc_rtm is still zero, then stored there.
    rows[0].crc_rtm = FlashMCT(rows).table_crc();
    return rows;
}

class monitor_line : public line_backend {
public:
    explicit monitor_line(std::shared_ptr<monitor_state> state) : state_(std::move(state)) {}
    void configure(std::int32_t) override {}
    std::size_t write(std::span<const std::uint8_t> data) override {
        std::lock_guard lock(state_->mutex);
        // One write is one frame: ESC C, payload with ESC doubled, ESC E.
        bytes payload;
        // Skips the two opening bytes and stops before the two closing ones; after an ESC the next
        // byte is skipped. Traced: 1B 43 05 1B 1B 1B 45 gives the payload {0x05, 0x1B}.
        for (std::size_t i = 2; i + 2 < data.size(); ++i) {
            payload.push_back(data[i]);
            if (data[i] == 0x1B)
                ++i;
        }
        state_->requests.push_back(payload);
        bytes answer;
        // A reply is framed ESC R ... ESC E with every ESC doubled; a silent request adds nothing
        // to incoming.
        if (answer_request(payload, answer)) {
            state_->incoming.insert(state_->incoming.end(), {0x1B, 0x52});
            for (std::uint8_t byte : answer) {
                state_->incoming.push_back(byte);
                if (byte == 0x1B)
                    state_->incoming.push_back(0x1B);
            }
            state_->incoming.insert(state_->incoming.end(), {0x1B, 0x45});
        }
        // The whole write counts as sent, answered or not.
        return data.size();
    }
    // The timeout is ignored: an empty queue returns nothing at once.
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds) override {
        std::lock_guard lock(state_->mutex);
        if (state_->incoming.empty())
            return std::nullopt;
        std::uint8_t byte = state_->incoming.front();
        state_->incoming.pop_front();
        return byte;
    }
    bool byte_available() override {
        std::lock_guard lock(state_->mutex);
        return !state_->incoming.empty();
    }
    int modem_status() override { return modem_cts | modem_dsr; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    void discard_input() override {
        std::lock_guard lock(state_->mutex);
        state_->incoming.clear();
    }
    void set_line_event_signal(std::function<void()>) override {}

private:
    // Big-endian: the bytes 00 00 10 00 at `at` give 0x1000.
    static std::uint32_t number(const bytes& payload, std::size_t at) {
        return (std::uint32_t(payload[at]) << 24) | (payload[at + 1] << 16) | (payload[at + 2] << 8) |
               payload[at + 3];
    }
    // Adds bytes [from, to) modulo 256.
    static std::uint8_t sum(const bytes& payload, std::size_t from, std::size_t to) {
        std::uint8_t total = 0;
        for (std::size_t i = from; i < to; ++i)
            total = std::uint8_t(total + payload[i]);
        return total;
    }

    // Returns false when the monitor stays silent.
    bool answer_request(const bytes& payload, bytes& answer) {
        monitor_state& s = *state_;
        if (payload.empty())
            return false;
        // Stopped, only the exact payload {0x01} is answered, with five zero bytes.
        if (!s.running) {
            // The emulator firmware answers its own status request; nothing else.
            if (payload == bytes{0x01}) {
                answer = {0x00, 0x00, 0x00, 0x00, 0x00};
                return true;
            }
            return false;
        }
        switch (payload[0]) {
        case 0x01: {
            // With busy_polls 2, the two status replies after a program carry the busy bit 1 and
            // the third carries 0.
            const bool busy = s.busy_left > 0;
            if (busy)
                --s.busy_left;
            answer = {0x01, 0x80, 0x00, 0x00, std::uint8_t(busy ? 0x01 : 0x00)};
            return true;
        }
        case 0x02: {
            const std::uint32_t address = number(payload, 1);
            const std::uint32_t length = number(payload, 5);
            // A dump is code, address, length and one checksum byte, ten in all, whose bytes after
            // the code sum to zero modulo 256.
            if (payload.size() != 10 || sum(payload, 1, 10) != 0 || s.silent_dumps.count(address) ||
                address + length > s.flash.size())
                return false;
            answer = {0x02};
            answer.insert(answer.end(), s.flash.begin() + address, s.flash.begin() + address + length);
            // The last byte makes the reply's bytes after the code sum to zero: data summing to
            // 0x05 gets 0xFB.
            answer.push_back(std::uint8_t(-sum(answer, 1, answer.size())));
            return true;
        }
        case 0x03: {
            const std::uint32_t address = number(payload, 1);
            if (s.watched_progress != nullptr)
                s.progress_at_program.push_back(s.watched_progress->load());
            // A program request is code, four address bytes, the data and one checksum byte, so
            // the data length is size minus 6.
            const std::size_t length = payload.size() - 6;
            if (sum(payload, 1, payload.size()) != 0 || s.refused_pages.count(address) ||
                address + length > s.flash.size())
                return false;
            // The data sits between the address and the final checksum byte.
            std::copy(payload.begin() + 5, payload.end() - 1, s.flash.begin() + address);
            // Starts the countdown of busy status replies for this program.
            s.busy_left = s.busy_polls;
            answer = {0x03};
            return true;
        }
        case 0x06: {
            const std::uint32_t start = number(payload, 1);
            // The CRC covers start to end inclusive, so 0x1000 to 0x10FF covers 0x100 bytes; a
            // reversed or out-of-range end gives CRC 0.
            const std::uint32_t end = number(payload, 5); // the last address
            std::uint32_t crc = end >= start && end < s.flash.size()
                                    ? module_crc(s.flash.data() + start, end - start + 1)
                                    : 0;
            if (s.wrong_crc)
                crc ^= 1;
            answer = {0x06, std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                      std::uint8_t(crc)};
            return true;
        }
        // These codes are answered with the code alone, whatever follows it.
        case 0x04:
        case 0x05:
        case 0x07:
            answer = {payload[0]};
            return true;
        default:
            // Any other code gets no reply.
            return false;
        }
    }

    std::shared_ptr<monitor_state> state_;
};

} // namespace cldb::testing_support
