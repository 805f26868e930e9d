// Parsing of the q8board command line.
#include "board/serve/serve_options.h"

#include "wire/frame.h"

#include <charconv>
#include <chrono>

namespace q8board::serve {

namespace {

// A whole unsigned number, decimal or with a 0x prefix in hexadecimal.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    // The 0x prefix counts only when at least one character follows it; "0x" alone stays decimal,
    // stops at the 'x' and is refused, while "0x1F" becomes "1F" in base 16, giving 31.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    // from_chars on an unsigned type takes no sign and reports values above 2^64-1 as out of
    // range, so "-1", "+5" and overflowing numbers all give nothing; the end check refuses
    // trailing text such as "12ms".
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    // Always yields at least one part: "corrupt:3:0x80" gives "corrupt", "3", "0x80"; an empty
    // text gives one empty part, and a doubled or trailing separator gives empty parts, which
    // parse_number then refuses.
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// [HOST:]PORT, with an IPv6 host in brackets ([::1]:5000).
bool parse_listen(std::string_view text, ServeOptions& options, std::string& error) {
    std::string_view port_text = text;
    // Bracket form: "[::1]:5000" finds ']' at 4, checks the ':' at 5, takes "::1" as host and
    // "5000" as port; "[::1]" alone fails because nothing follows the bracket.
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "--listen: expected [ADDRESS]:PORT, got '" + std::string(text) + "'";
            return false;
        }
        options.listen_host = std::string(text.substr(1, close - 1));
        port_text = text.substr(close + 2);
    } else if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        if (host.find(':') != std::string_view::npos) {
            error = "--listen: put an IPv6 address in brackets, as in [::1]:5000";
            return false;
        }
        options.listen_host = host.empty() ? "127.0.0.1" : std::string(host);
        port_text = text.substr(colon + 1);
    }
    // With no colon at all the whole text is the port and listen_host keeps what it already held:
    // the loopback default, or the host of an earlier --listen. Port 0 passes and lets the system
    // pick one.
    auto port = parse_number(port_text);
    if (!port || *port > 65535) {
        error = "--listen: '" + std::string(port_text) + "' is no port number (0-65535)";
        return false;
    }
    options.listen_port = static_cast<std::uint16_t>(*port);
    return true;
}

} // namespace

std::optional<ReplyFault> parse_fault(std::string_view fault_text, std::string& error) {
    ReplyFault fault;
    std::string_view body = fault_text;
    // The count is cut off first, so "corrupt:2:0x80/3" leaves the body "corrupt:2:0x80" and
    // spoils three replies.
    if (auto slash = fault_text.find('/'); slash != std::string_view::npos) {
        body = fault_text.substr(0, slash);
        std::string_view count = fault_text.substr(slash + 1);
        if (count == "all") {
            // -1 stands for every reply; numbered counts are 1 to 1000000, so 0 and "" are
            // refused.
            fault.replies = -1;
        } else if (auto n = parse_number(count); n && *n >= 1 && *n <= 1'000'000) {
            fault.replies = static_cast<int>(*n);
        } else {
            error = "--fault " + std::string(fault_text) + ": the count after / is a number from 1 or 'all'";
            return std::nullopt;
        }
    }
    auto parts = split(body, ':');
    // Gives nothing both when field i is missing and when it is not a number up to `limit`, so one
    // check covers a short specification and an out-of-range value.
    auto number_at = [&](std::size_t i, std::uint64_t limit) -> std::optional<std::uint64_t> {
        if (i >= parts.size()) {
            return std::nullopt;
        }
        auto n = parse_number(parts[i]);
        return n && *n <= limit ? n : std::nullopt;
    };
    // split always returns at least one part, so parts[0] exists even for an empty body; an
    // unknown kind leaves `good` false.
    const std::string_view kind = parts[0];
    bool good = false;
    if (kind == "silence") {
        fault.kind = ReplyFault::Kind::silence;
        good = parts.size() == 1;
    } else if (kind == "drop") {
        fault.kind = ReplyFault::Kind::drop;
        auto index = number_at(1, 1'000'000);
        good = parts.size() == 2 && index;
        // Fields are filled even when the specification is bad; the fault is thrown away below in
        // that case, so the placeholder values never leave this function.
        fault.byte_index = index.value_or(0);
    } else if (kind == "corrupt") {
        fault.kind = ReplyFault::Kind::corrupt;
        auto index = number_at(1, 1'000'000);
        // Without a third field the mask is 0xFF, flipping every bit of the chosen byte.
        auto mask = parts.size() == 3 ? number_at(2, 0xFF) : std::optional<std::uint64_t>{0xFF};
        // A zero mask is refused: XOR with 0 would leave the byte as it is and spoil nothing.
        good = (parts.size() == 2 || parts.size() == 3) && index && mask && *mask != 0;
        fault.byte_index = index.value_or(0);
        fault.corrupt_mask = static_cast<std::uint8_t>(mask.value_or(0xFF));
    } else if (kind == "pad") {
        // pad reuses the fields: byte_index carries the number of extra bytes and corrupt_mask the
        // byte value, 0x11 unless given.
        fault.kind = ReplyFault::Kind::pad;
        auto count = number_at(1, 1'000'000);
        auto value = parts.size() == 3 ? number_at(2, 0xFF) : std::optional<std::uint64_t>{0x11};
        good = (parts.size() == 2 || parts.size() == 3) && count && *count >= 1 && value &&
               *value != wire::escape;
        fault.byte_index = count.value_or(0);
        fault.corrupt_mask = static_cast<std::uint8_t>(value.value_or(0x11));
    } else if (kind == "delay") {
        fault.kind = ReplyFault::Kind::delay;
        auto index = number_at(1, 1'000'000);
        // At most 3600000 ms, one hour; both BYTE and MS are required, so "delay:4" fails.
        auto milliseconds = number_at(2, 3'600'000);
        good = parts.size() == 3 && index && milliseconds;
        fault.byte_index = index.value_or(0);
        fault.delay = std::chrono::milliseconds(milliseconds.value_or(0));
    }
    if (!good) {
        error =
            "--fault " + std::string(fault_text) +
            ": expected drop:BYTE, corrupt:BYTE[:MASK], delay:BYTE:MS, pad:COUNT[:VALUE] or silence, then "
            "/COUNT or /all";
        return std::nullopt;
    }
    return fault;
}

ParsedOptions parse_serve_options(std::span<const std::string_view> arguments) {
    ServeOptions options;
    ParsedOptions result;
    // Returns a copy of `result` whose options are still empty, so every early return reports only
    // the error.
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        // Options with a value take it from the next argument or after '='.
        std::string_view name = argument;
        std::optional<std::string_view> inline_value;
        // Only "--" options split at '=', so "--baud=9600" has the name "--baud" and the value
        // "9600"; "-h" never splits.
        if (argument.starts_with("--") && argument.find('=') != std::string_view::npos) {
            name = argument.substr(0, argument.find('='));
            inline_value = argument.substr(argument.find('=') + 1);
        }
        // Without an inline value the next argument is consumed by advancing i, whatever it looks
        // like: "--load --pty" loads a file named "--pty".
        auto value = [&]() -> std::optional<std::string_view> {
            if (inline_value) {
                return inline_value;
            }
            if (i + 1 < arguments.size()) {
                return arguments[++i];
            }
            return std::nullopt;
        };
        // Flags refuse an inline value, so "--pty=1" matches no branch and is reported as an
        // unknown option.
        auto takes_no_value = [&] { return !inline_value; };

        if ((name == "--help" || name == "-h") && takes_no_value()) {
            options.help = true;
        } else if (name == "--version" && takes_no_value()) {
            options.version = true;
        } else if (name == "--pty" && takes_no_value()) {
            // The two transports are refused in either order; a second --listen is accepted and
            // replaces the first's port and host.
            if (options.transport == Transport::tcp) {
                return fail("--pty and --listen exclude each other");
            }
            options.transport = Transport::pty;
        } else if (name == "--listen") {
            auto text = value();
            if (!text) {
                return fail("--listen needs [HOST:]PORT");
            }
            if (options.transport == Transport::pty) {
                return fail("--pty and --listen exclude each other");
            }
            options.transport = Transport::tcp;
            std::string error;
            if (!parse_listen(*text, options, error)) {
                return fail(error);
            }
        } else if (name == "--baud") {
            auto text = value();
            // This range matches the ends of the termios speed table, but not every value inside
            // it has a code: with --pty, PtyServer::open refuses a rate such as 100000 later.
            auto rate = text ? parse_number(*text) : std::nullopt;
            if (!rate || *rate < 50 || *rate > 4'000'000) {
                return fail("--baud needs a line speed from 50 to 4000000 bit/s");
            }
            options.baud_rate = static_cast<std::uint32_t>(*rate);
        } else if (name == "--wire-time" && takes_no_value()) {
            options.wire_time = true;
        } else if (name == "--no-wire-time" && takes_no_value()) {
            options.wire_time = false;
        } else if (name == "--speed") {
            auto text = value();
            // Comparing the optional with a string is false when no value was given, so a missing
            // value falls to the error.
            if (text == "real") {
                options.speed = Speed::real;
            } else if (text == "fast") {
                options.speed = Speed::fast;
            } else {
                return fail("--speed is real or fast");
            }
        } else if (name == "--load") {
            auto text = value();
            if (!text || text->empty()) {
                return fail("--load needs a file name");
            }
            options.load_file = std::string(*text);
        } else if (name == "--idle-timeout") {
            auto text = value();
            auto seconds = text ? parse_number(*text) : std::nullopt;
            if (!seconds || *seconds < 1 || *seconds > 604'800) {
                return fail("--idle-timeout needs a number of seconds from 1 to 604800");
            }
            options.idle_timeout_seconds = static_cast<std::uint32_t>(*seconds);
        } else if (name == "--fault") {
            auto text = value();
            if (!text) {
                return fail("--fault needs a fault, such as drop:3 or silence/all");
            }
            std::string error;
            auto fault = parse_fault(*text, error);
            if (!fault) {
                return fail(error);
            }
            options.faults.push_back(*fault);
        } else if (name == "--chip" || name == "--stimulus" || name == "--vcd" || name == "--vcd-register" ||
                   name == "--vcd-folder") {
            auto text = value();
            if (!text || text->empty()) {
                const char* what = name == "--vcd-register" ? " needs an IO register name or number"
                                   : name == "--vcd-folder" ? " needs a folder"
                                                            : " needs a file name";
                return fail(std::string(name) + what);
            }
            // The value is stored as given; the files are opened only later, by whatever reads
            // ServeOptions.
            if (name == "--chip") {
                options.chip_file = std::string(*text);
            } else if (name == "--vcd-folder") {
                options.vcd_folder = std::string(*text);
            } else if (name == "--stimulus") {
                options.stimulus_file = std::string(*text);
            } else if (name == "--vcd") {
                options.vcd_file = std::string(*text);
            } else {
                options.vcd_registers.emplace_back(*text);
            }
        } else {
            return fail("unknown option '" + std::string(argument) + "'");
        }
    }
    // These checks run after the loop, so they hold whatever order the options came in, e.g.
    // --vcd-register before --vcd.
    if (!options.vcd_registers.empty() && options.vcd_file.empty()) {
        return fail("--vcd-register needs --vcd FILE");
    }
    // --help and --version need no transport, since main prints and exits before serving.
    if (options.transport == Transport::none && !options.help && !options.version) {
        return fail("say how to serve the board: --pty or --listen [HOST:]PORT");
    }
    // Any given --idle-timeout is at least 1, so naming it at all together with --pty is refused;
    // 0 is only the default meaning never.
    if (options.idle_timeout_seconds > 0 && options.transport == Transport::pty) {
        return fail("--idle-timeout applies to --listen (a pseudo-terminal cannot be taken from its user)");
    }
    result.options = std::move(options);
    return result;
}

// The defaults named here (57600 bit/s, wire time on, real speed, loopback host, mask 0xFF, pad
// value 0x11) are the ones ServeOptions and parse_fault use.
std::string usage_text() {
    return "usage: q8board --pty [OPTIONS]\n"
           "       q8board --listen [HOST:]PORT [OPTIONS]\n"
           "Serves the simulated Q8 development board until interrupted (SIGINT or SIGTERM).\n"
           "\n"
           "  --pty                  on a new pseudo-terminal; its device path is the first output line\n"
           "  --listen [HOST:]PORT   as an RFC 2217 (telnet COM-PORT-OPTION) server, one client at a time;\n"
           "                         loopback unless HOST is given, port 0 picks a free port; HOST:PORT\n"
           "                         is the first output line\n"
           "  --baud N               the board's line speed at power-up in bit/s (default 57600)\n"
           "  --wire-time            reply bytes leave at the line speed, as from a real board (default)\n"
           "  --no-wire-time         replies arrive whole at once\n"
           "  --speed real|fast      the target at the real chip's speed (default) or as fast as possible\n"
           "  --load FILE            a raw binary program image, loaded at program address 0 (up to 8000h "
           "bytes)\n"
           "  --fault SPEC           spoil the board's next reply frame (may be repeated, applied in "
           "order):\n"
           "                           drop:BYTE            leave out wire byte BYTE (0 is the ESC of ESC "
           "'R')\n"
           "                           corrupt:BYTE[:MASK]  XOR wire byte BYTE with MASK (default 0xFF)\n"
           "                           delay:BYTE:MS        wire bytes from BYTE on arrive MS milliseconds "
           "later\n"
           "                           pad:COUNT[:VALUE]    COUNT more data bytes (VALUE, default 0x11) "
           "before\n"
           "                                                the end marker: a reply longer than its request\n"
           "                           silence              send no reply (the request still takes effect)\n"
           "                         append /COUNT to spoil COUNT replies, /all to spoil every reply\n"
           "  --chip FILE            the chip description (.chp) whose IO map the chip model follows\n"
           "                         (default: the DEFAULT chip's)\n"
           "  --stimulus FILE        timed pin changes (TIME PIN LEVEL lines), started with the target's "
           "first run\n"
           "  --vcd FILE             write the pins, pending interrupts and timer as a value change dump\n"
           "                         from power-up until the program ends\n"
           "  --vcd-register REG     also record IO register REG (name or number; may be repeated)\n"
           "  --vcd-folder DIR       a client may record waveform files (xvcd NAME.vcd) into DIR\n"
           "  --idle-timeout SECONDS --listen: disconnect a client that sends nothing for that long (off\n"
           "                         by default), so one client cannot hold the board forever\n"
           "  --help                 this text\n"
           "  --version              the program's version\n";
}

} // namespace q8board::serve
