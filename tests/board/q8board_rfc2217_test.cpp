// q8board --listen as RFC 2217 clients see it over TCP: negotiation, the board reset through
// SET-CONTROL with the ring indicator in NOTIFY-MODEMSTATE, SET-BAUDRATE, request frames with IAC
// doubled both ways, one client at a time, reconnecting, and SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/serve/com_port_session.h"
#include "board_harness.h"
#include "program_process.h"

namespace q8board::testing {
namespace {

using namespace std::chrono_literals;
using namespace q8board::serve::telnet;
namespace com_port = q8board::serve::com_port;

constexpr auto event_limit = 10s; // the board's start-up is 2 s; the machine may be busy
constexpr auto exit_limit = 10s;

// A small RFC 2217 client: decodes the server's stream into data, negotiation commands and
// COM-PORT-OPTION subnegotiations as they come.
class TelnetClient {
public:
    explicit TelnetClient(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~TelnetClient() { ::close(fd_); }
    int descriptor() const { return fd_; }

    struct Command {
        std::uint8_t verb;
        std::uint8_t option;
        bool operator==(const Command&) const = default;
    };

    Bytes data;                    // what the board sent, IAC undoubled
    std::vector<Command> commands; // WILL/WONT/DO/DONT from the server
    std::vector<Bytes> com_port;   // COM-PORT-OPTION subnegotiations: code, value...
    bool closed = false;

    void send_raw(const Bytes& bytes) {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void send_command(std::uint8_t verb, std::uint8_t option) { send_raw({iac, verb, option}); }
    void send_data(const Bytes& bytes) {
        Bytes wire;
        for (auto byte : bytes) {
            wire.push_back(byte);
            if (byte == iac) {
                wire.push_back(iac);
            }
        }
        send_raw(wire);
    }
    void send_com_port(std::uint8_t code, const Bytes& value) {
        Bytes wire{iac, sb, option_com_port, code};
        for (auto byte : value) {
            wire.push_back(byte);
            if (byte == iac) {
                wire.push_back(iac);
            }
        }
        wire.insert(wire.end(), {iac, se});
        send_raw(wire);
    }

    // Reads and decodes until `done()` holds, the connection ends or the time-out passes.
    template <typename Done>
    bool wait_for(Done done, std::chrono::milliseconds timeout = event_limit) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd descriptor{fd_, POLLIN, 0};
            if (closed || left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) != 1) {
                return done();
            }
            std::uint8_t buffer[1024];
            ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0) {
                closed = true;
                continue;
            }
            for (ssize_t i = 0; i < count; ++i) {
                decode(buffer[i]);
            }
        }
        return true;
    }

    // The value of the server's first answer or notification with `code` (+100) not taken yet; the
    // others stay for later.
    std::optional<Bytes> next_com_port(std::uint8_t code) {
        const std::uint8_t server_code = static_cast<std::uint8_t>(code + com_port::server_offset);
        std::optional<std::size_t> at;
        auto found = [&] {
            taken_.resize(com_port.size(), false);
            for (std::size_t i = 0; i < com_port.size(); ++i) {
                if (!taken_[i] && !com_port[i].empty() && com_port[i][0] == server_code) {
                    at = i;
                    return true;
                }
            }
            return false;
        };
        if (!wait_for(found)) {
            return std::nullopt;
        }
        taken_[*at] = true;
        return Bytes(com_port[*at].begin() + 1, com_port[*at].end());
    }

    // Waits for a NOTIFY-MODEMSTATE whose state satisfies `wanted`.
    std::optional<std::uint8_t> modem_state_where(auto wanted) {
        while (auto value = next_com_port(com_port::notify_modemstate)) {
            if (value->size() == 1 && wanted((*value)[0])) {
                return (*value)[0];
            }
        }
        return std::nullopt;
    }

    // Sends a request frame as data and returns the reply frame's data.
    std::optional<Bytes> ask(const Bytes& payload) {
        data.clear();
        send_data(command_frame(payload));
        return reply(event_limit);
    }
    std::optional<Bytes> reply(std::chrono::milliseconds timeout) {
        std::optional<Bytes> result;
        wait_for(
            [&] {
                ReplyDecoder decoder;
                for (auto byte : data) {
                    decoder.feed(byte);
                }
                if (decoder.complete) {
                    result = decoder.data;
                }
                return decoder.complete;
            },
            timeout);
        return result;
    }
    // The board ignores requests while it starts up: asks again each second until it answers.
    std::optional<Bytes> ask_when_started(const Bytes& payload) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && !closed) {
            data.clear();
            send_data(command_frame(payload));
            if (auto answer = reply(1s)) {
                return answer;
            }
        }
        return std::nullopt;
    }

    // Answers the server's opening offers as a client that wants them all, and offers COM-PORT-OPTION.
    void negotiate() {
        ASSERT_TRUE(wait_for([&] { return commands.size() >= 5; }));
        EXPECT_EQ(std::vector<Command>(commands.begin(), commands.begin() + 5),
                  (std::vector<Command>{{will, option_binary},
                                        {do_, option_binary},
                                        {will, option_suppress_go_ahead},
                                        {do_, option_suppress_go_ahead},
                                        {do_, option_com_port}}));
        send_raw({iac, do_, option_binary, iac, will, option_binary, iac, do_, option_suppress_go_ahead, iac,
                  will, option_suppress_go_ahead, iac, will, option_com_port});
    }

private:
    void decode(std::uint8_t byte) {
        switch (state_) {
        case 0: // data
            if (byte == iac) {
                state_ = 1;
            } else {
                data.push_back(byte);
            }
            break;
        case 1: // after IAC
            if (byte == iac) {
                data.push_back(iac);
                state_ = 0;
            } else if (byte >= will && byte <= dont) {
                verb_ = byte;
                state_ = 2;
            } else if (byte == sb) {
                sub_.clear();
                state_ = 3;
            } else {
                state_ = 0;
            }
            break;
        case 2: // option of a negotiation
            commands.push_back({verb_, byte});
            state_ = 0;
            break;
        case 3: // subnegotiation
            if (byte == iac) {
                state_ = 4;
            } else {
                sub_.push_back(byte);
            }
            break;
        case 4: // IAC inside a subnegotiation
            if (byte == se) {
                EXPECT_FALSE(sub_.empty());
                if (!sub_.empty() && sub_[0] == option_com_port) {
                    com_port.emplace_back(sub_.begin() + 1, sub_.end());
                }
                state_ = 0;
            } else {
                sub_.push_back(byte); // IAC IAC
                state_ = 3;
            }
            break;
        }
    }

    int fd_ = -1;
    int state_ = 0;
    std::uint8_t verb_ = 0;
    Bytes sub_;
    std::vector<bool> taken_;
};

bool ring(std::uint8_t state) {
    return (state & com_port::modem_ring) != 0;
}

Bytes memory_write(char area, std::uint32_t address, const Bytes& data) {
    Bytes packet = {'M',
                    'W',
                    static_cast<std::uint8_t>(area),
                    static_cast<std::uint8_t>(address >> 16),
                    static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address)};
    packet.insert(packet.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto byte : packet) {
        sum += byte;
    }
    packet.push_back(static_cast<std::uint8_t>(-sum));
    return packet;
}

struct Server {
    ProgramProcess program;
    std::uint16_t port = 0;

    explicit Server(std::vector<std::string> extra)
        : program([&] {
              std::vector<std::string> arguments = {q8board_program(), "--listen", "0"};
              arguments.insert(arguments.end(), extra.begin(), extra.end());
              return arguments;
          }()) {
        auto address = program.read_line(10s);
        EXPECT_TRUE(address) << program.error_output();
        if (address) {
            EXPECT_EQ(address->rfind("127.0.0.1:", 0), 0u) << *address;
            port = static_cast<std::uint16_t>(std::stoi(address->substr(address->rfind(':') + 1)));
        }
    }
};

TEST(Q8boardRfc2217, ResetThroughSetControlRingsAndTheBoardAnswers) {
    Server server({});
    ASSERT_NE(server.port, 0);
    TelnetClient client(server.port);
    client.negotiate();
    // Agreeing COM-PORT-OPTION brings the modem state: CTS, DSR and carrier detect asserted.
    auto first = client.next_com_port(com_port::notify_modemstate);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0] & 0xB0, 0xB0);

    client.send_com_port(com_port::set_modemstate_mask, {0xFF});
    EXPECT_EQ(client.next_com_port(com_port::set_modemstate_mask), Bytes{0xFF});
    // The power-up start-up ends (its ring may already be over when the client got here).
    ASSERT_TRUE(!ring((*first)[0]) || client.modem_state_where([](std::uint8_t s) { return !ring(s); }));

    // Dropping DTR and RTS holds the board in reset: the ring comes up.
    client.send_com_port(com_port::set_control, {com_port::control_dtr_off});
    EXPECT_EQ(client.next_com_port(com_port::set_control), Bytes{com_port::control_dtr_off});
    client.send_com_port(com_port::set_control, {com_port::control_rts_off});
    EXPECT_EQ(client.next_com_port(com_port::set_control), Bytes{com_port::control_rts_off});
    auto held = client.modem_state_where(ring);
    ASSERT_TRUE(held) << "no ring while the board is held in reset";
    EXPECT_EQ(*held & 0xF0, 0xF0);
    // Raising them starts the board: the ring ends with its trailing edge after the start-up.
    client.send_com_port(com_port::set_control, {com_port::control_dtr_on});
    EXPECT_EQ(client.next_com_port(com_port::set_control), Bytes{com_port::control_dtr_on});
    client.send_com_port(com_port::set_control, {com_port::control_rts_on});
    EXPECT_EQ(client.next_com_port(com_port::set_control), Bytes{com_port::control_rts_on});
    auto started = client.modem_state_where([](std::uint8_t s) { return !ring(s); });
    ASSERT_TRUE(started) << "the ring did not end";
    EXPECT_EQ(*started, 0xB0 | com_port::modem_ring_trailing_edge);

    client.send_com_port(com_port::set_baudrate, {0, 0, 0xE1, 0x00});
    EXPECT_EQ(client.next_com_port(com_port::set_baudrate), (Bytes{0, 0, 0xE1, 0x00}));
    client.send_com_port(com_port::set_baudrate, {0, 0, 0, 0});
    EXPECT_EQ(client.next_com_port(com_port::set_baudrate), (Bytes{0, 0, 0xE1, 0x00}));

    auto version = client.ask({'V'});
    ASSERT_TRUE(version);
    EXPECT_EQ((*version)[0], 0x00);
    EXPECT_EQ(std::string(version->begin() + 1, version->end()).rfind("Q8 SIMULATED BOARD,", 0), 0u);

    // FFh bytes travel doubled both ways: written into data RAM and read back with their checksum.
    const Bytes values = {0xFF, 0x1B, 0xFF, 0xFF, 0x00, 0xFE};
    EXPECT_EQ(client.ask(memory_write('C', 0x20, values)), Bytes{0x00});
    auto read = client.ask({'M', 'R', 'C', 0, 0, 0x20, static_cast<std::uint8_t>(values.size())});
    ASSERT_TRUE(read);
    Bytes expected = {0x00};
    expected.insert(expected.end(), values.begin(), values.end());
    unsigned sum = 0;
    for (auto byte : values) {
        sum += byte;
    }
    expected.push_back(static_cast<std::uint8_t>(-sum));
    EXPECT_EQ(*read, expected);

    server.program.signal(SIGTERM);
    EXPECT_EQ(server.program.wait_exit(exit_limit), 0) << server.program.error_output();
    EXPECT_TRUE(client.wait_for([&] { return client.closed; })) << "the connection outlived the server";
    EXPECT_EQ(server.program.error_output(), "");
}

TEST(Q8boardRfc2217, OneClientAtATimeAndANewOneAfterTheFirstLeft) {
    Server server({"--no-wire-time"});
    ASSERT_NE(server.port, 0);
    Bytes version;
    {
        TelnetClient first(server.port);
        first.negotiate();
        auto answer = first.ask_when_started({'V'});
        ASSERT_TRUE(answer);
        version = *answer;
        // Data RAM survives the reset that closing and opening the port makes.
        EXPECT_EQ(first.ask(memory_write('C', 0x40, {0x5A})), Bytes{0x00});

        // A second client while the first is served is turned away at once.
        TelnetClient second(server.port);
        EXPECT_TRUE(second.wait_for([&] { return second.closed; })) << "a second client was let in";
        EXPECT_TRUE(second.commands.empty());
        // The first is not disturbed.
        EXPECT_EQ(first.ask({'V'}), version);
    }
    // The first has gone (port closed: DTR and RTS dropped); the next one opens the port again,
    // which restarts the board: it rings, then answers.
    TelnetClient next(server.port);
    next.negotiate();
    auto state = next.next_com_port(com_port::notify_modemstate);
    ASSERT_TRUE(state);
    EXPECT_TRUE(ring((*state)[0])) << "opening the port again did not restart the board";
    EXPECT_TRUE(next.modem_state_where([](std::uint8_t s) { return !ring(s); }));
    EXPECT_EQ(next.ask({'V'}), version);
    EXPECT_EQ(next.ask({'M', 'R', 'C', 0, 0, 0x40, 1}), (Bytes{0x00, 0x5A, 0xA6}));

    server.program.signal(SIGTERM);
    EXPECT_EQ(server.program.wait_exit(exit_limit), 0);
}

TEST(Q8boardRfc2217, ALineSpeedOtherThanTheBoardsLosesTheRequest) {
    Server server({"--baud", "115200"});
    ASSERT_NE(server.port, 0);
    TelnetClient client(server.port);
    client.negotiate();
    client.send_com_port(com_port::set_baudrate, {0, 0, 0, 0});
    EXPECT_EQ(client.next_com_port(com_port::set_baudrate), (Bytes{0, 1, 0xC2, 0x00}))
        << "the port opens at --baud";
    EXPECT_TRUE(client.ask_when_started({'V'}));
    // A memory write sent at 57600 while the board listens at 115200 is lost: back at the board's speed,
    // the byte still reads 00h (and no late reply to the write is taken for the read's).
    client.send_com_port(com_port::set_baudrate, {0, 0, 0xE1, 0x00});
    EXPECT_EQ(client.next_com_port(com_port::set_baudrate), (Bytes{0, 0, 0xE1, 0x00}));
    client.send_data(command_frame(memory_write('C', 0x50, {0x77})));
    client.send_com_port(com_port::set_baudrate, {0, 1, 0xC2, 0x00});
    EXPECT_EQ(client.next_com_port(com_port::set_baudrate), (Bytes{0, 1, 0xC2, 0x00}));
    EXPECT_EQ(client.ask({'M', 'R', 'C', 0, 0, 0x50, 1}), (Bytes{0x00, 0x00, 0x00}));
    // The same write at the board's speed lands.
    EXPECT_EQ(client.ask(memory_write('C', 0x50, {0x77})), Bytes{0x00});
    EXPECT_EQ(client.ask({'M', 'R', 'C', 0, 0, 0x50, 1}), (Bytes{0x00, 0x77, 0x89}));

    server.program.signal(SIGTERM);
    EXPECT_EQ(server.program.wait_exit(exit_limit), 0);
}

// Resident memory of a process in kB, from /proc.
long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

// A client that sends requests and never reads a reply is held back as a serial line's flow control
// would hold it: the board stops reading its requests while its replies wait, so the client's socket
// fills and the board's memory stays bounded. Once it reads, it is answered; after it leaves, the next
// client is served.
TEST(Q8boardRfc2217, AClientThatNeverReadsIsHeldBack) {
    Server server({"--no-wire-time"});
    ASSERT_NE(server.port, 0);
    [[maybe_unused]] const long resident_before = resident_kb(server.program.pid());
    {
        TelnetClient flooder(server.port);
        flooder.negotiate();
        ASSERT_TRUE(flooder.ask_when_started({'V'}));
        // Reads of 256 bytes: the largest replies, 50 times the request's size.
        Bytes block;
        for (int i = 0; i < 1000; ++i) {
            Bytes frame = command_frame({'M', 'R', 'A', 0, 0, 0, 0});
            block.insert(block.end(), frame.begin(), frame.end());
        }
        const int fd = flooder.descriptor();
        std::size_t sent = 0;
        // Sends until the socket has taken nothing for two seconds: the board no longer reads. Without
        // the hold-back it would read on, and this ends at the bound instead.
        constexpr std::size_t bound = 64u << 20;
        for (;;) {
            pollfd writable{fd, POLLOUT, 0};
            if (::poll(&writable, 1, 2000) != 1 || sent >= bound) {
                break;
            }
            ssize_t count = send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
            }
        }
        EXPECT_LT(sent, bound) << "the board kept reading requests whose replies nobody read";
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer keeps freed blocks in quarantine (up to 256 MB), so resident memory says
        // nothing there; the bound on what the board read above still holds.
        EXPECT_LT(resident_kb(server.program.pid()) - resident_before, 32 * 1024)
            << "the board's memory grew with the unread replies";
#endif
        // Reading now brings replies: the board was waiting, not stuck.
        flooder.data.clear();
        EXPECT_TRUE(flooder.wait_for([&] { return flooder.data.size() > 100000; }));
    }
    TelnetClient next(server.port);
    next.negotiate();
    EXPECT_TRUE(next.ask_when_started({'V'}));
    server.program.signal(SIGTERM);
    EXPECT_EQ(server.program.wait_exit(exit_limit), 0);
}

// --idle-timeout frees the board from a client that sends nothing, and says so; the next client, which
// asks every second while the board starts, is never idle that long and is served.
TEST(Q8boardRfc2217, AnIdleClientIsDisconnectedAfterTheIdleTimeout) {
    Server server({"--idle-timeout", "2"});
    ASSERT_NE(server.port, 0);
    TelnetClient idle(server.port);
    idle.negotiate();
    EXPECT_TRUE(idle.wait_for([&] { return idle.closed; })) << "the idle client kept the board";
    TelnetClient next(server.port);
    next.negotiate();
    EXPECT_TRUE(next.ask_when_started({'V'}));
    server.program.signal(SIGTERM);
    EXPECT_EQ(server.program.wait_exit(exit_limit), 0);
    const std::string errors = server.program.error_output();
    EXPECT_NE(errors.find("q8board: 127.0.0.1:"), std::string::npos) << errors;
    EXPECT_NE(errors.find(" sent nothing for 2 s; disconnected (--idle-timeout)\n"), std::string::npos)
        << errors;
}

} // namespace
} // namespace q8board::testing
