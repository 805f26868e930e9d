// The q8board program as a user starts it: its command line, and the board served on a pseudo-terminal,
// exchanging real request frames through the pty until SIGTERM or SIGINT ends it with exit status 0.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "board_harness.h"
#include "program_process.h"

namespace q8board::testing {
namespace {

using namespace std::chrono_literals;

// Generous: the board answers nothing during its 2 s start-up, and the machine may be busy.
constexpr auto start_up_limit = 20s;
constexpr auto reply_limit = 5s;
constexpr auto exit_limit = 10s;

// Counts [10h] to 100, then HALT at 000Dh; an ESC and an FFh follow as data.
const Bytes counting_program = {0x19, 0x00, 0x31, 0x10, 0x23, 0x10, 0x1A, 0x10,
                                0x16, 0x64, 0xB0, 0x04, 0x20, 0x00, 0x1B, 0xFF};

std::filesystem::path write_file(const std::string& name, const Bytes& bytes) {
    auto path =
        std::filesystem::temp_directory_path() / ("q8board_test_" + std::to_string(getpid()) + "_" + name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The other end of the pty, as a debugger opens it: raw, 8N1, 57600 bit/s.
class PtyClient {
public:
    explicit PtyClient(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0) << "cannot open " << path;
        termios settings{};
        if (fd_ >= 0 && tcgetattr(fd_, &settings) == 0) {
            cfmakeraw(&settings);
            cfsetispeed(&settings, B57600);
            cfsetospeed(&settings, B57600);
            tcsetattr(fd_, TCSANOW, &settings);
        }
    }
    ~PtyClient() { close(); }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd() const { return fd_; }

    void send(const Bytes& payload) {
        Bytes wire = command_frame(payload);
        std::size_t sent = 0;
        while (sent < wire.size()) {
            pollfd descriptor{fd_, POLLOUT, 0};
            ASSERT_EQ(::poll(&descriptor, 1, 5000), 1) << "the pty does not take bytes";
            ssize_t count = ::write(fd_, wire.data() + sent, wire.size() - sent);
            ASSERT_GT(count, 0);
            sent += static_cast<std::size_t>(count);
        }
    }

    // The data of the next complete reply frame, or nothing after the time-out.
    std::optional<Bytes> reply(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        ReplyDecoder decoder;
        for (;;) {
            while (!received_.empty() && !decoder.complete) {
                decoder.feed(received_.front());
                received_.pop_front();
            }
            if (decoder.complete) {
                return decoder.data;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd descriptor{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) != 1) {
                return std::nullopt;
            }
            std::uint8_t buffer[512];
            ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) {
                return std::nullopt;
            }
            received_.insert(received_.end(), buffer, buffer + count);
        }
    }

    std::optional<Bytes> ask(const Bytes& payload) {
        send(payload);
        return reply(reply_limit);
    }

    // The board ignores requests while it starts up: asks again each second until it answers.
    std::optional<Bytes> ask_when_started(const Bytes& payload) {
        auto deadline = std::chrono::steady_clock::now() + start_up_limit;
        while (std::chrono::steady_clock::now() < deadline) {
            send(payload);
            if (auto answer = reply(1s)) {
                return answer;
            }
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
    std::deque<std::uint8_t> received_;
};

std::string text_of(const Bytes& reply) {
    return reply.empty() ? std::string() : std::string(reply.begin() + 1, reply.end());
}

Bytes memory_read(char area, std::uint32_t address, std::uint8_t count) {
    return {'M',
            'R',
            static_cast<std::uint8_t>(area),
            static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            count};
}

std::vector<std::string> command(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), q8board_program());
    return arguments;
}

// --- The command line.

TEST(Q8boardProgram, VersionAndHelp) {
    ProgramProcess version(command({"--version"}));
    EXPECT_EQ(version.wait_exit(exit_limit), 0);
    EXPECT_EQ(version.rest_of_output(), "q8board 0.1.0\n");

    ProgramProcess help(command({"--help"}));
    EXPECT_EQ(help.wait_exit(exit_limit), 0);
    std::string text = help.rest_of_output();
    for (const char* option :
         {"--pty", "--listen", "--baud", "--no-wire-time", "--speed", "--load", "--fault"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}

TEST(Q8boardProgram, RefusedCommandLinesStopBeforeServing) {
    auto too_big = write_file("too_big.bin", Bytes(0x8001, 0x20));
    auto empty = write_file("empty.bin", {});
    // A FIFO with no writer would block the open for ever; a folder or a device is no image either.
    auto fifo =
        std::filesystem::temp_directory_path() / ("q8board_test_" + std::to_string(getpid()) + ".fifo");
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, 2, "--pty or --listen"},
        {{"--pty", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"--pty", "--load", "/nonexistent/image.bin"}, 1, "cannot open /nonexistent/image.bin"},
        {{"--pty", "--load", too_big.string()}, 1, "larger than the program area"},
        {{"--pty", "--load", empty.string()}, 1, "is empty"},
        {{"--pty", "--load", fifo.string()}, 1, "is not a regular file (a pipe)"},
        {{"--pty", "--load", "/dev/zero"}, 1, "is not a regular file (a device)"},
        {{"--pty", "--load", "/tmp"}, 1, "is not a regular file (a folder)"},
        {{"--pty", "--idle-timeout", "5"}, 2, "--idle-timeout applies to --listen"},
        {{"--pty", "--baud", "12345"}, 1, "cannot be set to 12345"},
        {{"--listen", "192.0.2.1:0"}, 1, "cannot listen on 192.0.2.1:0"}, // an address of no machine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramProcess program(command(c.arguments));
        EXPECT_EQ(program.wait_exit(exit_limit), c.status);
        EXPECT_EQ(program.rest_of_output(), "") << "nothing announced";
        std::string errors = program.error_output();
        EXPECT_EQ(errors.rfind("q8board: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    std::filesystem::remove(too_big);
    std::filesystem::remove(empty);
    std::filesystem::remove(fifo);
}

TEST(Q8boardProgram, ASecondServerOnTheSamePortIsRefused) {
    ProgramProcess first(command({"--listen", "0"}));
    auto address = first.read_line(10s);
    ASSERT_TRUE(address);
    ASSERT_EQ(address->rfind("127.0.0.1:", 0), 0u) << *address;
    ProgramProcess second(command({"--listen", *address}));
    EXPECT_EQ(second.wait_exit(exit_limit), 1);
    EXPECT_NE(second.error_output().find("cannot listen on 127.0.0.1:"), std::string::npos);
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(exit_limit), 0);
}

// --- The board on a pty, with each way the target and the replies can run.

class Q8boardPty : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Q8boardPty, ServesRequestFramesUntilSigterm) {
    auto image = write_file("counting.bin", counting_program);
    std::vector<std::string> arguments = {"--pty", "--load", image.string()};
    arguments.insert(arguments.end(), GetParam().begin(), GetParam().end());
    ProgramProcess program(command(arguments));
    auto path = program.read_line(10s);
    ASSERT_TRUE(path) << program.error_output();
    ASSERT_EQ(path->rfind("/dev/", 0), 0u) << *path;

    auto client = std::make_unique<PtyClient>(*path);
    auto version = client->ask_when_started({'V'});
    ASSERT_TRUE(version) << "no answer to the version request";
    EXPECT_EQ((*version)[0], 0x00);
    EXPECT_EQ(text_of(*version).rfind("Q8 SIMULATED BOARD,PLATFORM PB0001,", 0), 0u) << text_of(*version);

    // The preloaded image, ESC and FFh included, read back with its checksum.
    auto memory = client->ask(memory_read('A', 0, 16));
    ASSERT_TRUE(memory);
    Bytes expected = {0x00};
    expected.insert(expected.end(), counting_program.begin(), counting_program.end());
    unsigned sum = 0;
    for (auto byte : counting_program) {
        sum += byte;
    }
    expected.push_back(static_cast<std::uint8_t>(-sum));
    EXPECT_EQ(*memory, expected);

    // Run it and poll the status word until the target stopped: HALT, with [10h] counted to 100.
    EXPECT_EQ(client->ask({'C', 'R'}), Bytes{0x00});
    std::uint32_t word = status_running;
    for (int poll = 0; poll < 1000 && (word & status_running) != 0; ++poll) {
        auto status = client->ask({0x01});
        ASSERT_TRUE(status);
        ASSERT_EQ(status->size(), 11u);
        word =
            (std::uint32_t{(*status)[1]} << 24) | ((*status)[2] << 16) | ((*status)[3] << 8) | (*status)[4];
    }
    EXPECT_EQ(word & 0xFF, static_cast<unsigned>(StopReason::halt));
    EXPECT_EQ(client->ask(memory_read('C', 0x10, 1)), (Bytes{0x00, 100, static_cast<std::uint8_t>(-100)}));

    // The program closes the pty; the next one to open it is served the same way.
    client = std::make_unique<PtyClient>(*path);
    auto again = client->ask({'V'});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *version);

    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(exit_limit), 0) << program.error_output();
    // The pty went with the program: its slave side hangs up.
    pollfd descriptor{client->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&descriptor, 1, 5000), 1);
    EXPECT_NE(descriptor.revents & POLLHUP, 0);
    EXPECT_EQ(program.error_output(), "");
    std::filesystem::remove(image);
}

std::string variant_name(const ::testing::TestParamInfo<std::vector<std::string>>& info) {
    const char* names[] = {"Defaults", "NoWireTime", "FastSpeed"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Q8board, Q8boardPty,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--no-wire-time"},
                                           std::vector<std::string>{"--speed", "fast", "--baud", "57600"}),
                         variant_name);

TEST(Q8boardProgram, FaultOptionsSpoilTheRepliesTheyName) {
    // The first reply's status byte (wire byte 2, after ESC 'R') arrives with bit 0 flipped; the next
    // reply is whole again.
    ProgramProcess program(command({"--pty", "--fault", "corrupt:2:0x01"}));
    auto path = program.read_line(10s);
    ASSERT_TRUE(path);
    PtyClient client(*path);
    auto first = client.ask_when_started({'V'});
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], 0x01);
    EXPECT_EQ(text_of(*first).rfind("Q8 SIMULATED BOARD,", 0), 0u);
    auto second = client.ask({'V'});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[0], 0x00);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(exit_limit), 0);
}

// The other end of the pty sends reads and never takes a reply: the board stops reading its requests
// while the replies wait, so the pty fills and the sender's writes wait, as on a serial line with flow
// control; once the replies are read, the board answers again.
TEST(Q8boardProgram, APtyClientThatNeverReadsIsHeldBack) {
    ProgramProcess program(command({"--pty", "--no-wire-time"}));
    auto path = program.read_line(10s);
    ASSERT_TRUE(path);
    PtyClient client(*path);
    ASSERT_TRUE(client.ask_when_started({'V'}));
    Bytes block;
    for (int i = 0; i < 100; ++i) {
        Bytes frame = command_frame(memory_read('A', 0, 0));
        block.insert(block.end(), frame.begin(), frame.end());
    }
    // Writes until the pty has taken nothing for two seconds; without the hold-back the board would read
    // on, and this would end at the bound instead.
    constexpr std::size_t bound = 16u << 20;
    std::size_t sent = 0;
    for (;;) {
        pollfd writable{client.fd(), POLLOUT, 0};
        if (::poll(&writable, 1, 2000) != 1 || sent >= bound) {
            break;
        }
        ssize_t count = ::write(client.fd(), block.data(), block.size());
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        }
    }
    EXPECT_LT(sent, bound) << "the board kept reading requests whose replies nobody read";
    EXPECT_TRUE(client.reply(reply_limit)) << "the waiting replies did not come once read";
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(exit_limit), 0);
}

// The line speed counts as it is when the request comes, though nothing told the board it changed:
// a serial library sets passing speeds while it opens a port, and the board must not answer a request
// sent at the wrong speed, nor drop the first one sent at the right speed after it.
TEST(Q8boardProgram, TheLineSpeedCountsWhenTheRequestComes) {
    ProgramProcess program(command({"--pty", "--no-wire-time"}));
    auto path = program.read_line(10s);
    ASSERT_TRUE(path);
    PtyClient client(*path);
    ASSERT_TRUE(client.ask_when_started({'V'}));
    auto set_speed = [&](speed_t code) {
        termios settings{};
        ASSERT_EQ(tcgetattr(client.fd(), &settings), 0);
        cfsetispeed(&settings, code);
        cfsetospeed(&settings, code);
        ASSERT_EQ(tcsetattr(client.fd(), TCSANOW, &settings), 0);
    };
    set_speed(B9600);
    client.send({'V'});
    EXPECT_FALSE(client.reply(1s)) << "the board answered a request sent at 9600 bit/s";
    set_speed(B57600);
    auto answer = client.ask({'V'});
    ASSERT_TRUE(answer) << "the first request at the board's speed again was lost";
    EXPECT_EQ(text_of(*answer).rfind("Q8 SIMULATED BOARD,", 0), 0u);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(exit_limit), 0);
}

TEST(Q8boardProgram, SigintEndsItCleanlyWithNoProgramOnThePty) {
    ProgramProcess program(command({"--pty"}));
    ASSERT_TRUE(program.read_line(10s));
    program.signal(SIGINT);
    EXPECT_EQ(program.wait_exit(exit_limit), 0);
    EXPECT_EQ(program.error_output(), "");
}

} // namespace
} // namespace q8board::testing
