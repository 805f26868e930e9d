// The q8board command line: every option and its refusals, and the --fault specifications.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "board/serve/serve_options.h"

namespace q8board::serve {
namespace {

using namespace std::chrono_literals;

// Wraps parse_serve_options so each test can pass a braced list of literals. The views point into
// string literals, which outlive every call.
ParsedOptions parse(std::vector<std::string_view> arguments) {
    return parse_serve_options(arguments);
}

// With only --pty given, every other option keeps its default: 57600 baud, wire time on, real
// speed, no load file and no faults.
TEST(ServeOptions, DefaultsServeAPtyAtTheBoardsSpeedWithWireTime) {
    auto parsed = parse({"--pty"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ServeOptions& o = *parsed.options;
    EXPECT_EQ(o.transport, Transport::pty);
    EXPECT_EQ(o.baud_rate, 57600u);
    EXPECT_TRUE(o.wire_time);
    EXPECT_EQ(o.speed, Speed::real);
    EXPECT_TRUE(o.load_file.empty());
    EXPECT_TRUE(o.faults.empty());
}

// Both spellings of a valued option are accepted: "--baud=115200" and "--baud" followed by its
// value. Each --fault is appended in order, so faults[0] is the drop and faults[1] the silence,
// whose "/all" gives replies -1.
TEST(ServeOptions, EveryOptionTakesItsValue) {
    auto parsed =
        parse({"--listen", "0.0.0.0:5000", "--baud=115200", "--no-wire-time", "--speed", "fast", "--load",
               "image.bin", "--fault", "drop:3", "--fault=silence/all", "--idle-timeout", "600"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ServeOptions& o = *parsed.options;
    EXPECT_EQ(o.transport, Transport::tcp);
    EXPECT_EQ(o.listen_host, "0.0.0.0");
    EXPECT_EQ(o.listen_port, 5000);
    EXPECT_EQ(o.baud_rate, 115200u);
    EXPECT_FALSE(o.wire_time);
    EXPECT_EQ(o.speed, Speed::fast);
    EXPECT_EQ(o.load_file, "image.bin");
    ASSERT_EQ(o.faults.size(), 2u);
    EXPECT_EQ(o.faults[0].kind, ReplyFault::Kind::drop);
    EXPECT_EQ(o.faults[1].kind, ReplyFault::Kind::silence);
    EXPECT_EQ(o.faults[1].replies, -1);
    EXPECT_EQ(o.idle_timeout_seconds, 600u);
}

TEST(ServeOptions, ListenAddresses) {
    struct Case {
        std::string_view text;
        std::string host;
        std::uint16_t port;
    };
    for (const Case& c :
         {Case{"0", "127.0.0.1", 0}, Case{"7000", "127.0.0.1", 7000}, Case{":7001", "127.0.0.1", 7001},
          Case{"localhost:65535", "localhost", 65535}, Case{"[::1]:7002", "::1", 7002}}) {
        // Labels any failure with the listen text of that case, since all cases share one test.
        SCOPED_TRACE(c.text);
        auto parsed = parse({"--listen", c.text});
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->listen_host, c.host);
        EXPECT_EQ(parsed.options->listen_port, c.port);
    }
}

// A refusal is an empty options plus an error that contains the case's text as a substring. --pty
// and --listen together are refused in either order. Baud 0 and 4000001 are both refused.
// --idle-timeout needs a value from 1 and is refused together with --pty.
TEST(ServeOptions, WrongCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string_view message;
    };
    const std::vector<Case> cases = {
        {{}, "--pty or --listen"},
        {{"--baud", "57600"}, "--pty or --listen"},
        {{"--pty", "--listen", "5000"}, "exclude each other"},
        {{"--listen", "5000", "--pty"}, "exclude each other"},
        {{"--listen"}, "[HOST:]PORT"},
        {{"--listen", "65536"}, "no port number"},
        {{"--listen", "host:"}, "no port number"},
        {{"--listen", "::1:5000"}, "in brackets"},
        {{"--listen", "[::1]5000"}, "[ADDRESS]:PORT"},
        {{"--pty", "--baud", "fast"}, "line speed"},
        {{"--pty", "--baud", "0"}, "line speed"},
        {{"--pty", "--baud", "4000001"}, "line speed"},
        {{"--pty", "--baud"}, "line speed"},
        {{"--pty", "--speed", "slow"}, "real or fast"},
        {{"--pty", "--load"}, "file name"},
        {{"--pty", "--load="}, "file name"},
        {{"--pty", "--fault", "lose:3"}, "expected drop:BYTE"},
        {{"--pty", "--fault"}, "--fault needs"},
        {{"--pty", "--pty=1"}, "unknown option '--pty=1'"},
        {{"--pty", "-x"}, "unknown option '-x'"},
        {{"--listen", "0", "--idle-timeout", "0"}, "seconds from 1"},
        {{"--listen", "0", "--idle-timeout", "soon"}, "seconds from 1"},
        {{"--listen", "0", "--idle-timeout"}, "seconds from 1"},
        {{"--pty", "--idle-timeout", "60"}, "applies to --listen"},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.arguments);
        std::string shown;
        // The arguments are joined, each followed by a space, only to label a failing case.
        for (auto argument : c.arguments) {
            shown += std::string(argument) + " ";
        }
        SCOPED_TRACE(shown);
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.error.find(c.message), std::string::npos) << parsed.error;
    }
}

// --help and --version parse without --pty or --listen, so options is dereferenced directly. The
// usage text must name every option and fault kind, checked as substrings.
TEST(ServeOptions, HelpAndVersionNeedNoTransport) {
    EXPECT_TRUE(parse({"--help"}).options->help);
    EXPECT_TRUE(parse({"--version"}).options->version);
    std::string usage = usage_text();
    for (const char* option :
         {"--pty", "--listen", "--baud", "--wire-time", "--no-wire-time", "--speed", "--load", "--fault",
          "--help", "--version", "drop:", "corrupt:", "delay:", "silence"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

// The table traces the defaults. With no "/COUNT", replies is 1, and "/all" gives -1. The mask is
// 0xFF unless a value is given, but pad with no value takes 0x11. A value may be hex or decimal:
// "corrupt:5:16" gives 0x10. For delay the third field is milliseconds. Silence takes no byte and
// keeps byte_index 0.
TEST(ServeOptions, FaultSpecifications) {
    struct Case {
        std::string_view fault_text;
        ReplyFault::Kind kind;
        std::size_t byte_index;
        std::uint8_t mask;
        std::chrono::milliseconds delay;
        int replies;
    };
    const std::vector<Case> cases = {
        {"drop:0", ReplyFault::Kind::drop, 0, 0xFF, 0ms, 1},
        {"drop:3/2", ReplyFault::Kind::drop, 3, 0xFF, 0ms, 2},
        {"corrupt:2", ReplyFault::Kind::corrupt, 2, 0xFF, 0ms, 1},
        {"corrupt:2:0x01/all", ReplyFault::Kind::corrupt, 2, 0x01, 0ms, -1},
        {"corrupt:5:16", ReplyFault::Kind::corrupt, 5, 0x10, 0ms, 1},
        {"delay:4:3000", ReplyFault::Kind::delay, 4, 0xFF, 3000ms, 1},
        {"silence/3", ReplyFault::Kind::silence, 0, 0xFF, 0ms, 3},
        {"pad:20000/all", ReplyFault::Kind::pad, 20000, 0x11, 0ms, -1},
        {"pad:3:0x5A", ReplyFault::Kind::pad, 3, 0x5A, 0ms, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault_text);
        std::string error;
        auto fault = parse_fault(c.fault_text, error);
        ASSERT_TRUE(fault) << error;
        EXPECT_EQ(fault->kind, c.kind);
        EXPECT_EQ(fault->byte_index, c.byte_index);
        EXPECT_EQ(fault->corrupt_mask, c.mask);
        EXPECT_EQ(fault->delay, c.delay);
        EXPECT_EQ(fault->replies, c.replies);
    }
    // Kind names are case-sensitive ("DROP:1"). A corrupt mask of 0 or above 0xFF is refused, as
    // are a count of 0, an empty count and any count word but "all". Each refusal's error must
    // name --fault.
    for (std::string_view wrong :
         {"", "drop", "drop:", "drop:x", "drop:1:2", "corrupt:1:0", "corrupt:1:0x100", "delay:1",
          "delay:1:2:3", "silence:1", "silence/0", "silence/", "drop:1/some", "DROP:1", "pad", "pad:0",
          "pad:3:0x1B", "pad:3:0x100"}) {
        SCOPED_TRACE(wrong);
        std::string error;
        EXPECT_FALSE(parse_fault(wrong, error));
        EXPECT_NE(error.find("--fault"), std::string::npos);
    }
}

} // namespace
} // namespace q8board::serve
