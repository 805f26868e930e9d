// The simulated chip's words, each selected only by its full name: "xpin" shows the pins and interrupts
// or drives a pin, "xstimulus FILE" plays timed pin changes from the next run, "xvcd FILE [REGISTER...]"
// records a waveform file (both end with "stop"). They use the simulated board's own "X" requests; a real
// board refuses those as unknown.
#include "commands/chip_state.h"
#include "commands/command_groups.h"
#include "commands/target_control.h"
#include "engine/board_exchange.h"
#include "isa/chip_snapshot.h"
#include "wire/requests.h"

#include <fstream>
#include <sstream>

namespace cldb {

namespace {

// Stimulus text travels in pieces well inside the board's largest frame.
constexpr std::size_t stimulus_piece = 2000;
// Files over 1 MiB (1,048,576 bytes) are refused before any piece is sent.
constexpr std::size_t stimulus_file_limit = 1u << 20;

// Eight characters, bit 7 first: 0x05 gives "00000101".
std::string bits(std::uint8_t value) {
    std::string text;
    for (int bit = 7; bit >= 0; --bit) {
        text += (value >> bit) & 1 ? '1' : '0';
    }
    return text;
}

class chip_command : public main_command_base {
public:
    chip_command(const char* name, const char* help) : main_command_base(name, help) {
        // These words are matched only by their full name, never by an abbreviation.
        full_name_only_ = true;
    }

    // Final, so subclasses supply only run(). Each call clears result_ first, so print_result
    // shows only this command's lines.
    int execute(engine_context& context, const word_list& words) final {
        result_.clear();
        start_line(context);
        status_ = run(context, words);
        return status_;
    }

    int print_result(std::ostream& out) override {
        out << result_;
        return 0;
    }

protected:
    virtual int run(engine_context& context, const word_list& words) = 0;

    // Appends one "NAME: text" line and passes status through, so callers can return say(...) in
    // one statement.
    int say(const std::string& text, int status) {
        result_ += name_ + ": " + text + "\n";
        return status;
    }

    // One "X" request; the reply's data (status first), or nothing after saying why.
    std::optional<std::vector<std::uint8_t>> ask(engine_context& context,
                                                 const std::vector<std::uint8_t>& request) {
        host_stream& stream = context.connection();
        // The request is sent and flushed, then a single read takes the reply. whole_reply must
        // confirm it holds at least the status byte.
        stream.send(request.data(), request.size());
        stream.flush();
        std::size_t received = stream.read(reply_.data(), reply_.size());
        if (!whole_reply(stream, received, 1)) {
            say("no complete reply from the board", -1);
            return std::nullopt;
        }
        std::vector<std::uint8_t> reply(reply_.begin(),
                                        reply_.begin() + static_cast<std::ptrdiff_t>(received));
        // Status 0x01 marks a board that does not know the "X" request. Any other status is
        // returned for the caller to judge.
        if (reply[0] == 0x01) {
            say("the board has no simulated chip (it does not know the request)", -1);
            return std::nullopt;
        }
        return reply;
    }

    // Drops the status byte and any trailing NULs and newlines: reply bytes 0, 'o', 'k', '\n', 0
    // give "ok". The result is then made printable.
    static std::string reply_text(const std::vector<std::uint8_t>& reply) {
        std::string text(reply.begin() + 1, reply.end());
        while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) {
            text.pop_back();
        }
        return printable_board_text(text);
    }

    std::string result_;
};

class pin_command : public chip_command {
public:
    pin_command()
        : chip_command("xpin",
                       "shows the simulated chip's pins and interrupts; xpin P0.3 1|0|z drives a pin") {}

protected:
    int run(engine_context& context, const word_list& words) override {
        // The command word alone shows the snapshot; exactly three words drive a pin. Any other
        // count is a usage error with status 1.
        if (words.size() == 1) {
            return show(context);
        }
        if (words.size() != 3) {
            return say("give no words to see the pins, or a pin and a level: xpin P0.3 1 (0, 1 or z)", 1);
        }
        const std::string& pin = words[1];
        // Exactly four characters: 'P' or 'p', a port 0-3, '.', and a bit 0-7. "P3.7" passes;
        // "P4.0" and "P0.10" do not.
        bool pin_ok = pin.size() == 4 && (pin[0] == 'P' || pin[0] == 'p') && pin[1] >= '0' && pin[1] <= '3' &&
                      pin[2] == '.' && pin[3] >= '0' && pin[3] <= '7';
        const std::string& level = words[2];
        // The level word becomes the drive code that is sent: "0" gives 0, "1" gives 1, "z" or "Z"
        // gives 2, and anything else gives -1, which is rejected.
        int drive = level == "0" ? 0 : level == "1" ? 1 : (level == "z" || level == "Z") ? 2 : -1;
        if (!pin_ok || drive < 0) {
            return say("\"" + pin + " " + level + "\" is not a pin (P0.0 to P3.7) and a level (0, 1 or z)",
                       1);
        }
        auto reply =
            ask(context, {wire::request::chip, wire::chip_form::pin, static_cast<std::uint8_t>(pin[1] - '0'),
                          static_cast<std::uint8_t>(pin[3] - '0'), static_cast<std::uint8_t>(drive)});
        if (!reply) {
            return -1;
        }
        // A nonzero status here means the board's chip lacks that port, even though the name
        // passed the 0-3 check.
        if ((*reply)[0] != 0) {
            return say("the chip has no port " + std::string(1, pin[1]), -1);
        }
        // Indexed by drive, which can only be 0, 1 or 2 once the check above has passed.
        static const char* const how[] = {"driven low", "driven high", "released"};
        return say("P" + std::string(1, pin[1]) + "." + pin[3] + " " + how[drive], 0);
    }

private:
    int show(engine_context& context) {
        auto reply = ask(context, {wire::request::chip, wire::chip_form::snapshot});
        if (!reply) {
            return -1;
        }
        // The bytes after the status are decoded first. A bad status and an undecodable body then
        // give the same message.
        auto snapshot = q8isa::decode_chip_snapshot(std::span(*reply).subspan(1));
        if ((*reply)[0] != 0 || !snapshot) {
            return say("the board's chip snapshot is malformed", -1);
        }
        // Absent ports are skipped. Each present port shows its pin levels, what the chip itself
        // drives, which pins are driven from outside, and the outside levels masked to those pins.
        for (int n = 0; n < q8isa::chip_port_count; ++n) {
            const q8isa::ChipPort& p = snapshot->ports[n];
            if (p.present) {
                say("P" + std::to_string(n) + " pins 7..0 " + bits(p.levels) + ", chip drives " +
                        bits(p.outputs) + ", driven from outside " + bits(p.driven) + " (to " +
                        bits(p.outside & p.driven) + ")",
                    0);
            }
        }
        // snprintf truncates the line at 160 bytes rather than writing past the buffer.
        char line[160];
        std::snprintf(line, sizeof line, "time %llu cycles, timer 0x%04x, pending interrupts 0x%02x",
                      static_cast<unsigned long long>(snapshot->time), snapshot->timer, snapshot->pending);
        std::string text = line;
        // A negative source means there is none, so that part of the text is left out.
        if (snapshot->last_source >= 0) {
            text += ", last interrupt " + std::string(q8isa::interrupt_source_name(snapshot->last_source));
        }
        text += ", watchdog expired " + std::to_string(snapshot->watchdog_expiries) + " times";
        say(text, 0);
        if (snapshot->entry_source >= 0) {
            say("stopped on the entry of interrupt: " +
                    std::string(q8isa::interrupt_source_name(snapshot->entry_source)),
                0);
        }
        // Shown only while timed pin changes remain queued.
        if (snapshot->stimulus_left > 0) {
            say(std::to_string(snapshot->stimulus_left) + " stimulus changes to come", 0);
        }
        return 0;
    }
};

class stimulus_command : public chip_command {
public:
    stimulus_command()
        : chip_command("xstimulus",
                       "plays a file of timed pin changes from the next run; xstimulus stop ends it") {}

protected:
    int run(engine_context& context, const word_list& words) override {
        if (words.size() != 2) {
            return say("give a stimulus file (lines TIME PIN LEVEL) or stop", 1);
        }
        if (words[1] == "stop") {
            auto reply = ask(context, {wire::request::chip, wire::chip_form::stimulus_stop});
            return !reply ? -1 : say("stopped", 0);
        }
        // The file is read in binary, so its line endings reach the board unchanged.
        std::ifstream in(words[1], std::ios::binary);
        if (!in) {
            return say("cannot read " + words[1], -1);
        }
        std::ostringstream content;
        content << in.rdbuf();
        std::string text = content.str();
        if (text.size() > stimulus_file_limit) {
            return say(words[1] + " is larger than 1 MiB", -1);
        }
        std::size_t at = 0;
        // Full 2000-byte pieces are sent while more than 2000 bytes remain. The rest, 1 to 2000
        // bytes or nothing for an empty file, rides with the start request. A 4500-byte file sends
        // pieces at 0 and 2000, then 500 bytes with start; a 4000-byte file sends one piece, then
        // 2000 with start.
        for (; text.size() - at > stimulus_piece; at += stimulus_piece) {
            std::vector<std::uint8_t> request = {wire::request::chip, wire::chip_form::stimulus_piece};
            request.insert(request.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                           text.begin() + static_cast<std::ptrdiff_t>(at + stimulus_piece));
            // Piece replies are checked only for arriving, not for their status, so a board's
            // objection surfaces in the start reply.
            auto reply = ask(context, request);
            if (!reply) {
                return -1;
            }
        }
        std::vector<std::uint8_t> request = {wire::request::chip, wire::chip_form::stimulus_start};
        request.insert(request.end(), text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
        auto reply = ask(context, request);
        if (!reply) {
            return -1;
        }
        // On failure the board's text gives the reason; on success it leads the message.
        if ((*reply)[0] != 0) {
            return say(words[1] + ": " + reply_text(*reply), -1);
        }
        return say(reply_text(*reply) + " from " + words[1] + ", timed from the target's next run", 0);
    }
};

class waveform_command : public chip_command {
public:
    waveform_command()
        : chip_command(
              "xvcd",
              "records pins, interrupts, timer and IO registers: xvcd FILE [REGISTER...]; xvcd stop") {}

protected:
    int run(engine_context& context, const word_list& words) override {
        // The file name plus up to 32 register words, so 2 to 34 words in all, or "stop".
        if (words.size() < 2 || words.size() > 2 + 32) {
            return say("give a file and up to 32 IO registers (names or numbers), or stop", 1);
        }
        if (words[1] == "stop") {
            auto reply = ask(context, {wire::request::chip, wire::chip_form::waveform_stop});
            if (!reply) {
                return -1;
            }
            if ((*reply)[0] != 0) {
                return say(reply_text(*reply), -1);
            }
            // An empty path in a good reply means nothing was being recorded.
            std::string path = reply_text(*reply);
            return say(path.empty() ? "nothing was being recorded" : path + " written", 0);
        }
        // Request layout: the register count, then each register as a length byte and its
        // characters, then the file name with no length, filling the rest. "xvcd w.vcd TCON" sends
        // count 1, length 4, "TCON", then "w.vcd".
        std::vector<std::uint8_t> request = {wire::request::chip, wire::chip_form::waveform_start,
                                             static_cast<std::uint8_t>(words.size() - 2)};
        for (std::size_t i = 2; i < words.size(); ++i) {
            // The 32-character cap keeps each length in one byte and refuses long words before
            // anything is sent.
            if (words[i].size() > 32) {
                return say("\"" + words[i] + "\" is no IO register", 1);
            }
            request.push_back(static_cast<std::uint8_t>(words[i].size()));
            request.insert(request.end(), words[i].begin(), words[i].end());
        }
        request.insert(request.end(), words[1].begin(), words[1].end());
        auto reply = ask(context, request);
        if (!reply) {
            return -1;
        }
        if ((*reply)[0] != 0) {
            return say(reply_text(*reply), -1);
        }
        return say("recording to " + reply_text(*reply), 0);
    }
};

} // namespace

// Succeeds only with a complete reply whose status is 0. Only the received bytes after the status
// are decoded, not the whole buffer.
std::optional<q8isa::ChipSnapshot> read_chip_state(engine_context& context) {
    host_stream& stream = context.connection();
    std::array<std::uint8_t, 256> reply{};
    std::size_t received =
        exchange(stream, {wire::request::chip, wire::chip_form::snapshot}, reply.data(), reply.size());
    if (!whole_reply(stream, received, 1) || reply[0] != 0) {
        return std::nullopt;
    }
    return q8isa::decode_chip_snapshot(std::span(reply).subspan(1, received - 1));
}

// Reads the status byte: 0x01 means no simulated chip, 0 means driven, any other value means no
// such port. An incomplete reply gives no_reply.
pin_drive_outcome drive_chip_pin(engine_context& context, std::uint8_t port, std::uint8_t bit,
                                 std::uint8_t drive) {
    host_stream& stream = context.connection();
    std::array<std::uint8_t, 16> reply{};
    std::size_t received = exchange(stream, {wire::request::chip, wire::chip_form::pin, port, bit, drive},
                                    reply.data(), reply.size());
    if (!whole_reply(stream, received, 1)) {
        return pin_drive_outcome::no_reply;
    }
    if (reply[0] == 0x01) {
        return pin_drive_outcome::no_simulated_chip;
    }
    return reply[0] == 0 ? pin_drive_outcome::driven : pin_drive_outcome::no_such_port;
}

std::optional<cpu_counters> read_cpu_counters(engine_context& context) {
    host_stream& stream = context.connection();
    std::array<std::uint8_t, 32> reply{};
    std::size_t received =
        exchange(stream, {wire::request::chip, wire::chip_form::counters}, reply.data(), reply.size());
    // At least 17 bytes are needed: the status, then two 8-byte counters.
    if (!whole_reply(stream, received, 17) || reply[0] != 0) {
        return std::nullopt;
    }
    // Big-endian: the byte at start is the most significant. Bytes 1-8 form the first counter and
    // bytes 9-16 the second.
    auto word_at = [&](std::size_t start) {
        std::uint64_t value = 0;
        for (std::size_t index = start; index < start + 8; ++index) {
            value = value << 8 | reply[index];
        }
        return value;
    };
    return cpu_counters{word_at(1), word_at(9)};
}

void add_chip_commands(command_table& table) {
    table.add(std::make_unique<pin_command>());
    table.add(std::make_unique<stimulus_command>());
    table.add(std::make_unique<waveform_command>());
}

} // namespace cldb
