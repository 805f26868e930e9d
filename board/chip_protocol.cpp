// "X" requests: P drive a pin, Q snapshot, A/S/E stimulus text, start, end; V/W waveform start, stop.
#include "board/chip_protocol.h"

#include "board/firmware_protocol.h"

namespace q8board {

namespace {

std::vector<std::uint8_t> only(std::uint8_t status) {
    return {status};
}

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint64_t get(std::span<const std::uint8_t> bytes, std::size_t& at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[at++];
    }
    return value;
}

} // namespace

std::vector<std::uint8_t> encode_chip_snapshot(const ChipSnapshot& s) {
    std::vector<std::uint8_t> out;
    for (const PortView& p : s.ports) {
        out.insert(out.end(), {static_cast<std::uint8_t>(p.present), p.levels, p.outputs, p.latch, p.driven,
                               p.outside, p.mode0, p.mode1});
    }
    out.push_back(s.pending);
    out.push_back(static_cast<std::uint8_t>(s.entry_source < 0 ? 0xFF : s.entry_source));
    out.push_back(static_cast<std::uint8_t>(s.last_source < 0 ? 0xFF : s.last_source));
    put(out, s.time, 8);
    put(out, s.timer, 2);
    put(out, s.watchdog_expiries, 4);
    out.push_back(s.recording ? 1 : 0);
    put(out, s.stimulus_left, 4);
    return out;
}

std::optional<ChipSnapshot> decode_chip_snapshot(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < chip_snapshot_size) {
        return std::nullopt;
    }
    ChipSnapshot s;
    std::size_t at = 0;
    for (PortView& p : s.ports) {
        p.present = bytes[at] != 0;
        p.levels = bytes[at + 1];
        p.outputs = bytes[at + 2];
        p.latch = bytes[at + 3];
        p.driven = bytes[at + 4];
        p.outside = bytes[at + 5];
        p.mode0 = bytes[at + 6];
        p.mode1 = bytes[at + 7];
        at += 8;
    }
    s.pending = bytes[at++];
    s.entry_source = bytes[at] == 0xFF ? -1 : bytes[at];
    s.last_source = bytes[at + 1] == 0xFF ? -1 : bytes[at + 1];
    at += 2;
    s.time = get(bytes, at, 8);
    s.timer = static_cast<std::uint16_t>(get(bytes, at, 2));
    s.watchdog_expiries = static_cast<std::uint32_t>(get(bytes, at, 4));
    s.recording = bytes[at++] != 0;
    s.stimulus_left = static_cast<std::uint32_t>(get(bytes, at, 4));
    return s;
}

std::vector<std::uint8_t> ChipProtocol::answer(std::span<const std::uint8_t> request) {
    if (request.size() < 2) {
        return only(reply_malformed);
    }
    Chip& chip = target_.chip;
    auto rest = request.subspan(2);
    switch (request[1]) {
    case 'P': { // port pin drive: drive 0 low, 1 high, 2 released
        if (rest.size() != 3 || rest[0] >= port_count || rest[1] > 7 || rest[2] > 2) {
            return only(reply_malformed);
        }
        chip.absorb_host_writes();
        bool driven = chip.drive_pin(PinName{rest[0], rest[1]}, static_cast<PinDrive>(rest[2]));
        return only(driven ? reply_ok : reply_out_of_range);
    }
    case 'Q': {
        if (!rest.empty()) {
            return only(reply_malformed);
        }
        chip.absorb_host_writes();
        ChipSnapshot s;
        for (int n = 0; n < port_count; ++n) {
            s.ports[n] = chip.port(n);
        }
        s.pending = chip.pending();
        s.entry_source = target_.stopped_at_interrupt_entry().value_or(-1);
        s.last_source = chip.last_interrupt().source;
        s.time = chip.time();
        s.timer = chip.timer();
        s.watchdog_expiries = static_cast<std::uint32_t>(chip.watchdog_expiries());
        s.recording = chip.recording();
        s.stimulus_left = static_cast<std::uint32_t>(chip.stimulus_left());
        auto reply = encode_chip_snapshot(s);
        reply.insert(reply.begin(), reply_ok);
        return reply;
    }
    case 'A': // a piece of stimulus text
        if (stimulus_text_.size() + rest.size() > stimulus_text_limit) {
            stimulus_text_.clear();
            return text_reply(reply_out_of_range, "the stimulus is larger than 1 MiB");
        }
        stimulus_text_.append(rest.begin(), rest.end());
        return only(reply_ok);
    case 'S': { // start the stimulus given by the pieces (and this request's own text)
        stimulus_text_.append(rest.begin(), rest.end());
        std::string text = std::move(stimulus_text_);
        stimulus_text_.clear();
        std::string error;
        auto changes = parse_stimulus(text, target_.clock_hz(), error);
        if (!changes || !chip.start_stimulus(std::move(*changes), error)) {
            return text_reply(reply_malformed, error);
        }
        return text_reply(reply_ok, std::to_string(chip.stimulus_left()) + " changes");
    }
    case 'E':
        stimulus_text_.clear();
        chip.stop_stimulus();
        return only(reply_ok);
    case 'V': { // count, register addresses, path
        if (rest.empty() || rest.size() < 1u + rest[0] + 1u) {
            return only(reply_malformed);
        }
        std::vector<std::uint8_t> registers(rest.begin() + 1, rest.begin() + 1 + rest[0]);
        std::string path(rest.begin() + 1 + rest[0], rest.end());
        std::string error;
        if (!chip.start_recording(path, std::move(registers), target_.clock_hz(), error)) {
            return text_reply(reply_malformed, error);
        }
        return text_reply(reply_ok, path);
    }
    case 'W': {
        if (!rest.empty()) {
            return only(reply_malformed);
        }
        std::string path = chip.recording_path();
        std::string error;
        if (!chip.stop_recording(error)) {
            return text_reply(reply_malformed, error);
        }
        return text_reply(reply_ok, path);
    }
    default:
        return only(reply_unknown_request);
    }
}

} // namespace q8board
