// "X" requests: P drive a pin, Q snapshot, C the CPU's counters, A/S/E stimulus text, start, end; V/W
// waveform start, stop.
#include "board/chip_protocol.h"

#include "board/firmware_protocol.h"
#include "wire/requests.h"

namespace q8board {

namespace {

// Builds a reply that holds only the status byte, for every outcome that sends no data back.
std::vector<std::uint8_t> only(std::uint8_t status) {
    return {status};
}

} // namespace

// Decides by target_.waveform_files. With any_path the path is kept as given. With named_in_folder
// only a bare NAME.vcd is accepted, and it is rewritten in place to sit in the waveform folder.
// With none, or any other value, the request is refused with the returned text.
std::string ChipProtocol::waveform_path(std::string& path) const {
    switch (target_.waveform_files) {
    case WaveformFiles::any_path:
        return {};
    case WaveformFiles::named_in_folder: {
        // A name must not start with '.', must contain no '/' or '\', and must have at least one
        // character before ".vcd". So "a.vcd" (5 bytes) passes, while ".vcd" and "../x.vcd" fail.
        const bool plain = !path.empty() && path.front() != '.' && path.find('/') == std::string::npos &&
                           path.find('\\') == std::string::npos && path.size() > 4 &&
                           path.compare(path.size() - 4, 4, ".vcd") == 0;
        if (!plain) {
            return "this board writes waveform files only as NAME.vcd (no folder) in its waveform folder";
        }
        // Changes the caller's string, so start_recording and the reply both use the full path.
        // For example, "run.vcd" with folder "w" becomes "w/run.vcd", and with an empty folder it
        // becomes "./run.vcd".
        path = (target_.waveform_folder.empty() ? std::string(".") : target_.waveform_folder) + "/" + path;
        return {};
    }
    case WaveformFiles::none:
    default:
        return "this board writes no waveform files on request (q8board: --vcd-folder)";
    }
}

// Byte 1 picks the form and bytes from 2 on are its arguments. Byte 0 is not examined here.
std::vector<std::uint8_t> ChipProtocol::answer(std::span<const std::uint8_t> request) {
    if (request.size() < 2) {
        return only(reply_malformed);
    }
    Chip& chip = target_.chip;
    auto rest = request.subspan(2);
    switch (request[1]) {
    case wire::chip_form::pin: { // port pin drive: drive 0 low, 1 high, 2 released
        // Takes exactly three bytes: a port below port_count, a pin 0 to 7, and a drive 0 to 2,
        // which is cast straight to PinDrive. A request that is well formed but refused by
        // drive_pin gets out of range, not malformed.
        if (rest.size() != 3 || rest[0] >= port_count || rest[1] > 7 || rest[2] > 2) {
            return only(reply_malformed);
        }
        // Runs before the pin is driven, as it does before the snapshot is taken.
        chip.absorb_host_writes();
        bool driven = chip.drive_pin(PinName{rest[0], rest[1]}, static_cast<PinDrive>(rest[2]));
        return only(driven ? reply_ok : reply_out_of_range);
    }
    case wire::chip_form::snapshot: {
        if (!rest.empty()) {
            return only(reply_malformed);
        }
        chip.absorb_host_writes();
        q8isa::ChipSnapshot s;
        // Fills every one of the port_count entries, copying the PortView fields in the order the
        // snapshot's port record lists them.
        for (int n = 0; n < port_count; ++n) {
            PortView p = chip.port(n);
            s.ports[n] = {p.present, p.levels, p.outputs, p.latch, p.driven, p.outside, p.mode0, p.mode1};
        }
        s.pending = chip.pending();
        // Set to -1 when the target is not stopped at an interrupt entry.
        s.entry_source = target_.stopped_at_interrupt_entry().value_or(-1);
        s.last_source = chip.last_interrupt().source;
        s.time = chip.time();
        s.timer = chip.timer();
        s.watchdog_expiries = static_cast<std::uint32_t>(chip.watchdog_expiries());
        s.recording = chip.recording();
        s.stimulus_left = static_cast<std::uint32_t>(chip.stimulus_left());
        s.frames = target_.interrupt_frames();
        // The encoded snapshot follows the status byte, so the status is put in front of it.
        auto reply = q8isa::encode_chip_snapshot(s);
        reply.insert(reply.begin(), reply_ok);
        return reply;
    }
    case wire::chip_form::counters: { // what the debugger counts a run by
        if (!rest.empty()) {
            return only(reply_malformed);
        }
        // The reply is 17 bytes: the status, then the cycle count, then the instruction count,
        // each 8 bytes with the most significant byte first. For example, 0x0102 cycles gives 00
        // 00 00 00 00 00 01 02.
        std::vector<std::uint8_t> reply = {reply_ok};
        for (std::uint64_t value : {target_.cpu.cycles(), target_.cpu.instructions()}) {
            for (int shift = 56; shift >= 0; shift -= 8) {
                reply.push_back(static_cast<std::uint8_t>(value >> shift));
            }
        }
        return reply;
    }
    case wire::chip_form::stimulus_piece: // a piece of stimulus text
        // Counts the text already held plus this piece, so a total of exactly 1 MiB is still
        // accepted. Going over drops everything gathered, and the next piece starts a new text.
        if (stimulus_text_.size() + rest.size() > stimulus_text_limit) {
            stimulus_text_.clear();
            return text_reply(reply_out_of_range, "the stimulus is larger than 1 MiB");
        }
        stimulus_text_.append(rest.begin(), rest.end());
        return only(reply_ok);
    case wire::chip_form::stimulus_start: { // start the stimulus given by the pieces (and this request's own
                                            // text) with the next run
        stimulus_text_.append(rest.begin(), rest.end());
        // The held text is used up whether parsing succeeds or not. The clear() leaves the member
        // empty for the next pieces, since a moved-from string is only valid, not surely empty.
        std::string text = std::move(stimulus_text_);
        stimulus_text_.clear();
        std::string error;
        // Stimulus times are converted using the target's clock rate. Either step failing leaves
        // its message in `error`, which goes back with malformed. On success the reply gives the
        // number of changes left to apply.
        auto changes = parse_stimulus(text, target_.clock_hz(), error);
        if (!changes || !chip.start_stimulus(std::move(*changes), !target_.running(), error)) {
            return text_reply(reply_malformed, error);
        }
        return text_reply(reply_ok, std::to_string(chip.stimulus_left()) + " changes");
    }
    case wire::chip_form::stimulus_stop:
        // Also drops any pieces sent but not yet started.
        stimulus_text_.clear();
        chip.stop_stimulus();
        return only(reply_ok);
    case wire::chip_form::waveform_start: { // count, each register as its length and name (or number), then
                                            // the file's path
        std::vector<std::uint8_t> registers;
        // Request layout: rest[0] is the register count, then each register is a length byte
        // followed by that many name bytes, and all remaining bytes form the path. `at` starts
        // just past the count. For example, 01 02 'P' '0' 'a' '.' 'v' 'c' 'd' names register "P0"
        // and leaves `at` at 4, so the path is "a.vcd".
        std::size_t at = 1;
        const std::size_t count = rest.empty() ? 0 : rest[0];
        for (std::size_t i = 0; i < count; ++i) {
            // The length byte must exist and the name must fit. A name that ends exactly at the
            // last byte passes here but fails the path check below, because no path is left.
            if (at >= rest.size() || at + 1 + rest[at] > rest.size()) {
                return only(reply_malformed);
            }
            std::string name(rest.begin() + static_cast<std::ptrdiff_t>(at + 1),
                             rest.begin() + static_cast<std::ptrdiff_t>(at + 1 + rest[at]));
            at += 1 + rest[at];
            // Names are looked up in the chip's IO map. The first unknown name refuses the whole
            // request, and no recording starts.
            auto address = chip.io_map().address_of(name);
            if (!address) {
                return text_reply(reply_malformed, "no IO register " + name + " on this chip");
            }
            registers.push_back(*address);
        }
        // Requires a non-empty path after the names. An empty request fails here, since its count
        // is 0 and it has no bytes.
        if (rest.empty() || at >= rest.size()) {
            return only(reply_malformed);
        }
        std::string path(rest.begin() + static_cast<std::ptrdiff_t>(at), rest.end());
        std::string refusal = waveform_path(path);
        if (!refusal.empty()) {
            return text_reply(reply_malformed, refusal);
        }
        std::string error;
        if (!chip.start_recording(path, std::move(registers), target_.clock_hz(), error)) {
            return text_reply(reply_malformed, error);
        }
        return text_reply(reply_ok, path);
    }
    case wire::chip_form::waveform_stop: {
        if (!rest.empty()) {
            return only(reply_malformed);
        }
        // Read before stopping, so the reply can name the file the recording went to.
        std::string path = chip.recording_path();
        std::string error;
        if (!chip.stop_recording(error)) {
            return text_reply(reply_malformed, error);
        }
        return text_reply(reply_ok, path);
    }
    // Any other letter gets reply_unknown_request.
    default:
        return only(reply_unknown_request);
    }
}

} // namespace q8board
