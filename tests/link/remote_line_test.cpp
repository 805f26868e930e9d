// The remote line backend against a small RFC 2217 server in the test (q8board's own telnet session on a
// socket): line speed, DTR and RTS reach the server, its modem lines (ring included) reach the line, bytes
// pass both ways with FFh escaped, a dropped connection ends the line, and bad names or unreachable
// servers fail to open with their reason.
#include <gtest/gtest.h>

#include "board/serve/com_port_session.h"
#include "link/remote_line_backend.h"
#include "link/serial_exception.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cldb {
namespace {

using namespace std::chrono_literals;

constexpr auto event_limit = 10s; // only a bound for a broken line; every wait ends on its event

// The serial port behind the test server: what the client set, and modem lines the test chooses.
class recorded_port : public q8board::serve::ComPort {
public:
    void write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mutex);
        data.insert(data.end(), bytes.begin(), bytes.end());
        changed.notify_all();
    }
    void set_baud_rate(std::uint32_t value) override {
        std::lock_guard lock(mutex);
        baud = value;
        changed.notify_all();
    }
    std::uint32_t baud_rate() const override { return baud; }
    void set_dtr(bool on) override {
        std::lock_guard lock(mutex);
        dtr_on = on;
        changed.notify_all();
    }
    void set_rts(bool on) override {
        std::lock_guard lock(mutex);
        rts_on = on;
        changed.notify_all();
    }
    bool dtr() const override { return dtr_on; }
    bool rts() const override { return rts_on; }
    std::uint8_t modem_lines() override { return lines.load(); }
    void purge_received() override {}

    // Waits until the condition holds (under the lock).
    bool wait_for(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, event_limit, condition);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> data;
    std::uint32_t baud = 9600;
    bool dtr_on = true;
    bool rts_on = true;
    std::atomic<std::uint8_t> lines{0};
};

// One client on a loopback port, served on its own thread: RFC 2217 through ComPortSession, or raw bytes.
class test_server {
public:
    explicit test_server(bool com_port) : com_port_(com_port), session_(port, "test server") {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_number = ntohs(address.sin_port);
        EXPECT_EQ(pipe2(wake_, O_CLOEXEC), 0);
        thread_ = std::thread([this] { serve(); });
    }

    ~test_server() {
        post([this] { stop_ = true; });
        thread_.join();
        for (int fd : {listener_, client_, wake_[0], wake_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    std::string name() const {
        return std::string(com_port_ ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_number);
    }

    // Runs the action on the server's thread.
    void post(std::function<void()> action) {
        {
            std::lock_guard lock(actions_mutex_);
            actions_.push_back(std::move(action));
        }
        char byte = 0;
        EXPECT_EQ(::write(wake_[1], &byte, 1), 1);
    }

    void send_data(std::vector<std::uint8_t> bytes) {
        post([this, bytes] {
            if (com_port_) {
                session_.send_data(bytes);
            } else {
                pending_.insert(pending_.end(), bytes.begin(), bytes.end());
            }
        });
    }
    void set_lines(std::uint8_t lines) {
        post([this, lines] {
            port.lines = lines;
            session_.update_modem_state();
        });
    }
    void drop_client() {
        post([this] {
            ::close(client_);
            client_ = -1;
        });
    }

    recorded_port port;
    std::uint16_t port_number = 0;

private:
    void serve() {
        std::vector<std::uint8_t> buffer(4096);
        while (!stop_) {
            if (com_port_ && client_ >= 0) {
                auto output = session_.take_output();
                pending_.insert(pending_.end(), output.begin(), output.end());
            }
            if (client_ >= 0 && !pending_.empty()) {
                ssize_t sent = send(client_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    pending_.erase(pending_.begin(), pending_.begin() + sent);
                }
            }
            pollfd descriptors[2] = {{wake_[0], POLLIN, 0}, {client_ >= 0 ? client_ : listener_, POLLIN, 0}};
            if (poll(descriptors, 2, -1) < 0) {
                continue;
            }
            if ((descriptors[0].revents & POLLIN) != 0) {
                char byte = 0;
                (void)::read(wake_[0], &byte, 1);
                std::vector<std::function<void()>> actions;
                {
                    std::lock_guard lock(actions_mutex_);
                    actions.swap(actions_);
                }
                for (auto& action : actions) {
                    action();
                }
                continue;
            }
            if ((descriptors[1].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            if (client_ < 0) {
                client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (com_port_) {
                    session_.start();
                }
                continue;
            }
            ssize_t count = recv(client_, buffer.data(), buffer.size(), 0);
            if (count <= 0) {
                ::close(client_);
                client_ = -1;
            } else if (com_port_) {
                session_.receive(std::span(buffer.data(), static_cast<std::size_t>(count)));
                session_.update_modem_state();
            } else {
                port.write(std::span(buffer.data(), static_cast<std::size_t>(count)));
            }
        }
    }

    bool com_port_;
    q8board::serve::ComPortSession session_;
    int listener_ = -1;
    int client_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<std::uint8_t> pending_;
    std::mutex actions_mutex_;
    std::vector<std::function<void()>> actions_;
    bool stop_ = false;
    std::thread thread_;
};

// Reads (which runs the line's event loop) until the modem status satisfies the condition.
int modem_status_once(line_backend& line, const std::function<bool(int)>& condition) {
    auto limit = std::chrono::steady_clock::now() + event_limit;
    int status = line.modem_status();
    while (!condition(status) && std::chrono::steady_clock::now() < limit) {
        try {
            line.read_byte(20ms);
        } catch (const serial_exception&) {
            // A lost connection fails the read; its modem status says the rest.
        }
        status = line.modem_status();
    }
    return status;
}

TEST(RemoteLine, ComPortCarriesSpeedControlLinesModemStateAndBytes) {
    test_server server(true);
    auto line = open_remote_line(server.name());
    line->configure(57600);
    EXPECT_TRUE(server.port.wait_for([&] { return server.port.baud == 57600; })) << server.port.baud;

    line->set_dtr(false);
    line->set_rts(false);
    EXPECT_TRUE(server.port.wait_for([&] { return !server.port.dtr_on && !server.port.rts_on; }));
    line->set_rts(true);
    EXPECT_TRUE(server.port.wait_for([&] { return server.port.rts_on && !server.port.dtr_on; }));

    // The board starting (ring) and started, as NOTIFY-MODEMSTATE tells them.
    server.set_lines(modem_cts | modem_dsr | modem_ring | modem_carrier_detect);
    EXPECT_EQ(modem_status_once(*line, [](int status) { return (status & modem_ring) != 0; }),
              modem_cts | modem_dsr | modem_ring | modem_carrier_detect);
    server.set_lines(modem_cts | modem_dsr);
    EXPECT_EQ(modem_status_once(*line, [](int status) { return (status & modem_ring) == 0; }),
              modem_cts | modem_dsr);

    const std::vector<std::uint8_t> request{0x01, 0xFF, 0x1B, 0x00};
    EXPECT_EQ(line->write(request), request.size());
    EXPECT_TRUE(server.port.wait_for([&] { return server.port.data.size() >= request.size(); }));
    EXPECT_EQ(server.port.data, request); // FFh went as IAC IAC and arrived as one byte

    server.send_data({0xFF, 0x07});
    EXPECT_EQ(line->read_byte(event_limit), std::optional<std::uint8_t>(0xFF));
    EXPECT_EQ(line->read_byte(event_limit), std::optional<std::uint8_t>(0x07));
}

TEST(RemoteLine, RawTcpCarriesBytesOnlyAndReportsAStartedBoard) {
    test_server server(false);
    auto line = open_remote_line(server.name());
    line->configure(57600);
    line->set_dtr(false);
    EXPECT_EQ(line->modem_status(), modem_cts | modem_dsr);
    const std::vector<std::uint8_t> request{0xFF, 0x02};
    EXPECT_EQ(line->write(request), request.size());
    EXPECT_TRUE(server.port.wait_for([&] { return server.port.data.size() >= request.size(); }));
    EXPECT_EQ(server.port.data, request);
    server.send_data({0xFF});
    EXPECT_EQ(line->read_byte(event_limit), std::optional<std::uint8_t>(0xFF));
}

TEST(RemoteLine, ADroppedConnectionEndsTheLineAndANewConnectWorks) {
    test_server server(true);
    {
        auto line = open_remote_line(server.name());
        EXPECT_EQ(line->lost_reason(), "");
        server.drop_client();
        EXPECT_EQ(modem_status_once(*line, [](int status) { return status < 0; }), -1);
        EXPECT_NE(line->lost_reason().find("was lost (the far end closed it)"), std::string::npos);
        // A read says at once why nothing will come, instead of waiting out its time-out.
        try {
            line->read_byte(event_limit);
            ADD_FAILURE() << "a read on a lost connection waited for a byte";
        } catch (const serial_exception& failure) {
            EXPECT_EQ(failure.code(), serial_read_failed);
            EXPECT_NE(failure.reason().find("was lost"), std::string::npos) << failure.reason();
        }
        try {
            const std::vector<std::uint8_t> request{0x01};
            line->write(request);
            ADD_FAILURE() << "a write on a lost connection went out";
        } catch (const serial_exception& failure) {
            EXPECT_EQ(failure.code(), serial_write_failed);
            EXPECT_NE(failure.reason().find("was lost"), std::string::npos) << failure.reason();
        }
    }
    auto line = open_remote_line(server.name());
    line->configure(19200);
    EXPECT_TRUE(server.port.wait_for([&] { return server.port.baud == 19200; }));
}

// The network library keeps process-wide state from its first connection: a line closed and freed must
// leave the next one in the same process (a reconnect in the window or the console) working, even when
// the memory the first one used has been handed out again in between.
TEST(RemoteLine, AConnectionAfterAClosedOneWorksWhenItsMemoryWasReused) {
    test_server server(true);
    for (int round = 0; round < 3; ++round) {
        {
            // Closed only once the server has its speed: a close may drop a setting still on its way.
            auto first = open_remote_line(server.name());
            first->configure(19200 + round);
            EXPECT_TRUE(server.port.wait_for([&] { return server.port.baud == 19200u + round; }));
        }
        // Whatever the closed line freed now holds other data, as in a long session.
        std::vector<std::vector<std::uint8_t>> reused;
        for (std::size_t size = 16; size <= 4096; size += 8) {
            reused.emplace_back(size, 0xA5);
        }
        auto line = open_remote_line(server.name());
        line->configure(9600);
        EXPECT_TRUE(server.port.wait_for([&] { return server.port.baud == 9600; }));
        const std::vector<std::uint8_t> request{0x42};
        EXPECT_EQ(line->write(request), request.size());
        server.send_data({0x24});
        EXPECT_EQ(line->read_byte(event_limit), std::optional<std::uint8_t>(0x24));
    }
}

std::uint16_t closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd); // bound, never listening, now free: a connect is refused
    return ntohs(address.sin_port);
}

TEST(RemoteLine, OpenFailsWithItsReason) {
    const std::string refused = std::to_string(closed_port());
    struct case_ {
        std::string name;
        std::string reason;
    };
    const std::vector<case_> cases{
        {"rfc2217://127.0.0.1:" + refused, "connection refused"},
        {"tcp://127.0.0.1:" + refused, "connection refused"},
        {"rfc2217://no-such-host.invalid:7000", "host not found"},
        {"rfc2217://127.0.0.1", "rfc2217://HOST:PORT"},
        {"tcp://:7000", "rfc2217://HOST:PORT"},
        {"rfc2217://127.0.0.1:0", "1 to 65535"},
        {"rfc2217://127.0.0.1:65536", "1 to 65535"},
        {"tcp://127.0.0.1:7x", "1 to 65535"},
        {"tcp://a,b:7000", "not a host name"},
    };
    for (const auto& each : cases) {
        try {
            open_remote_line(each.name);
            ADD_FAILURE() << each.name << " opened";
        } catch (const serial_exception& failure) {
            EXPECT_EQ(failure.code(), serial_open_failed) << each.name;
            EXPECT_NE(failure.reason().find(each.reason), std::string::npos)
                << each.name << ": " << failure.reason();
        }
    }
}

// A server that takes one connection and then either closes it at once (a terminal server with nothing
// behind it) or holds it without a word (a silent server), until the test ends.
class one_connection_server {
public:
    explicit one_connection_server(bool close_at_once) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, close_at_once] {
            client_ = accept(listener_, nullptr, nullptr);
            if (close_at_once && client_ >= 0) {
                ::close(client_);
                client_ = -1;
            }
        });
    }
    ~one_connection_server() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        if (client_ >= 0) {
            ::close(client_);
        }
    }
    std::string name(const char* scheme) const {
        return std::string(scheme) + "127.0.0.1:" + std::to_string(port_);
    }

private:
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// A raw server that accepts and closes at once fails the open with the reason, instead of a line that
// looks open and never answers; a silent RFC 2217 server is named as such, not as an unsupported
// operation.
TEST(RemoteLine, AServerThatClosesAtOnceOrSaysNothingIsNamedForIt) {
    {
        one_connection_server server(true);
        try {
            open_remote_line(server.name("tcp://"));
            ADD_FAILURE() << "a connection closed by its far end opened";
        } catch (const serial_exception& failure) {
            EXPECT_EQ(failure.code(), serial_open_failed);
            EXPECT_NE(failure.reason().find("the far end closed it) as soon as it was made"),
                      std::string::npos)
                << failure.reason();
        }
    }
    {
        one_connection_server server(false);
        auto line = open_remote_line(server.name("rfc2217://"));
        try {
            line->configure(57600);
            ADD_FAILURE() << "a silent server took the line settings";
        } catch (const serial_exception& failure) {
            EXPECT_EQ(failure.code(), serial_line_settings_failed);
            EXPECT_NE(failure.reason().find("did not take up the telnet COM-PORT option"), std::string::npos)
                << failure.reason();
        }
    }
}

TEST(RemoteLine, NamesAreRecognisedByTheirScheme) {
    EXPECT_TRUE(is_remote_port_name("rfc2217://host:1"));
    EXPECT_TRUE(is_remote_port_name("RFC2217://host:1"));
    EXPECT_TRUE(is_remote_port_name("tcp://host:1"));
    EXPECT_FALSE(is_remote_port_name("SIM"));
    EXPECT_FALSE(is_remote_port_name("/dev/ttyUSB0"));
    EXPECT_FALSE(is_remote_port_name("udp://host:1"));
}

} // namespace
} // namespace cldb
