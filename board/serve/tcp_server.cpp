// Serving the board to RFC 2217 clients over TCP.
#include "board/serve/tcp_server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/serve/com_port_session.h"

namespace q8board::serve {

namespace {

// Output held for a slow client; beyond it the board keeps its bytes queued.
constexpr std::size_t pending_limit = 64 * 1024;
// While the ring indicator is up (start-up, reset) the lines are looked at this often, so the client
// hears of its end promptly.
constexpr auto modem_check_interval = std::chrono::milliseconds(10);

// The serial port the client drives: the board's side of the line.
class BoardComPort final : public ComPort {
public:
    // Keeps a reference to the board, so the board must outlive this port and the client that owns
    // it.
    explicit BoardComPort(Board& board) : board_(board) {}

    void write(std::span<const std::uint8_t> bytes) override { board_.write(bytes); }
    // The rate is also stored here, so baud_rate() reports what the client last set without asking
    // the board.
    void set_baud_rate(std::uint32_t rate) override {
        baud_rate_ = rate;
        board_.set_baud_rate(rate);
    }
    std::uint32_t baud_rate() const override { return baud_rate_; }
    // The board takes both lines in one call, so each setter stores its own line and resends the
    // other's stored value with it.
    void set_dtr(bool on) override {
        dtr_ = on;
        board_.set_lines(dtr_, rts_);
    }
    void set_rts(bool on) override {
        rts_ = on;
        board_.set_lines(dtr_, rts_);
    }
    bool dtr() const override { return dtr_; }
    bool rts() const override { return rts_; }
    // Read from the board on every call, so the session always sees the board's current lines.
    std::uint8_t modem_lines() override { return board_.modem_status(); }
    // Asks the board for as many bytes as it could hold, with no destination, so none of them
    // reach the client.
    void purge_received() override { board_.read(std::numeric_limits<std::size_t>::max(), {}); }

    // Opening the port raises both lines at the port's speed; closing it drops them.
    void open(std::uint32_t rate) {
        // Goes through set_baud_rate so the stored rate and the board's rate agree.
        set_baud_rate(rate);
        // Both lines are raised in one set_lines call: going through set_dtr and then set_rts
        // after close() would first send DTR high with RTS still low.
        dtr_ = rts_ = true;
        board_.set_lines(true, true);
    }
    void close() {
        dtr_ = rts_ = false;
        board_.set_lines(false, false);
    }

private:
    Board& board_;
    // Start raised, matching the state open() gives; run() calls open() right after a client is
    // created.
    bool dtr_ = true;
    bool rts_ = true;
    std::uint32_t baud_rate_ = 0;
};

struct Client {
    // The port is declared before the session, so it is already constructed when the session is
    // built from it; swapping the two members would hand the session an unconstructed port.
    Client(int descriptor, Board& board, std::string from)
        : socket(descriptor), port(board), session(port, "q8board simulated board"), address(std::move(from)),
          last_heard(std::chrono::steady_clock::now()) {}

    int socket;
    BoardComPort port;
    ComPortSession session;
    // Filled from the session's output each round and emptied from the front by send; each send
    // can write only part of it.
    std::vector<std::uint8_t> pending; // bytes for the client not sent yet
    std::string address;
    // Set at connection, so the idle timeout first counts from the moment the client connected.
    std::chrono::steady_clock::time_point last_heard; // when its last bytes came
};

std::string numeric_address(const sockaddr_storage& address, socklen_t length) {
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(), host.size(),
                    service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    std::string text = host.data();
    if (address.ss_family == AF_INET6) {
        text = "[" + text + "]";
    }
    return text + ":" + service.data();
}

} // namespace

std::unique_ptr<TcpServer> TcpServer::listen(const std::string& host, std::uint16_t port,
                                             std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV holds because the service is always the port's decimal digits.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); status != 0) {
        error = "cannot listen on " + host + ": " + gai_strerror(status);
        return nullptr;
    }
    // Frees the address list on every return below.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);
    // Each candidate that fails appends ": reason", so after two failures the text reads "cannot
    // listen on HOST:PORT: reason1: reason2"; success clears it.
    error = "cannot listen on " + host + ":" + service;
    for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
        // Non-blocking, so accept4 after a wakeup can never stall the loop.
        int listener = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                              candidate->ai_protocol);
        if (listener < 0) {
            error += std::string(": ") + std::strerror(errno);
            continue;
        }
        int yes = 1;
        // Its result is ignored: binding is still attempted without it.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(listener, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(listener, 4) != 0) {
            error += std::string(": ") + std::strerror(errno);
            ::close(listener);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        // With port 0 the kernel picks a free port, and only getsockname reveals it for address().
        getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
        error.clear();
        return std::unique_ptr<TcpServer>(new TcpServer(listener, numeric_address(bound, length)));
    }
    // Reached only after every candidate failed; `error` holds each of their reasons.
    return nullptr;
}

TcpServer::~TcpServer() {
    ::close(listener_);
}

// Each round services the host, moves board output into the client's pending bytes, picks which
// events to wait for, waits, then handles the client before the listener.
bool TcpServer::run(BoardHost& host, const StopSignals& stop, std::uint32_t baud_rate,
                    std::chrono::seconds idle_timeout) {
    Board& board = host.board();
    std::unique_ptr<Client> client;
    // Drops DTR and RTS before the Client, and with it the session, is destroyed.
    auto disconnect = [&] {
        ::close(client->socket);
        client->port.close();
        client.reset();
    };
    std::array<std::uint8_t, 4096> buffer{};
    bool failed = false;
    while (!stop.requested()) {
        // host.service() gives the longest wait, or nothing for no limit; at_most only shortens
        // it: 50 ms and 10 ms give 10 ms, nothing and 10 ms give 10 ms.
        auto wait = host.service();
        auto at_most = [&](std::chrono::nanoseconds length) {
            wait = std::min(wait.value_or(length), length);
        };
        if (client) {
            // Takes only what still fits: with 61440 bytes pending, at most 4096 more are taken.
            if (!client->session.suspended() && client->pending.size() < pending_limit) {
                client->session.send_data(host.take_output(pending_limit - client->pending.size()));
            }
            client->session.update_modem_state();
            if ((board.modem_status() & modem_ring) != 0) {
                at_most(modem_check_interval);
            }
            // Session output is appended without a cap, so pending can pass the limit; the limit
            // only stops new board output and new requests.
            auto output = client->session.take_output();
            client->pending.insert(client->pending.end(), output.begin(), output.end());
        } else {
            // Board output is drained and dropped, at most 64 KiB a round, so it does not pile up
            // for the next client.
            host.take_output(pending_limit); // nobody listens on the line
        }

        // Back-pressure: while the client leaves its replies unread, its requests stay in the socket,
        // so neither the board's reply queue nor the output held here grows without bound.
        const bool take_requests =
            client && client->pending.size() < pending_limit && board.queued_reply_bytes() < pending_limit;
        // With a 30 s timeout and nothing heard for 25 s, the wait below is cut to 5 s so the
        // cut-off comes on time.
        if (client && idle_timeout.count() > 0) {
            const auto idle = std::chrono::steady_clock::now() - client->last_heard;
            if (idle >= idle_timeout) {
                std::fprintf(stderr, "q8board: %s sent nothing for %lld s; disconnected (--idle-timeout)\n",
                             client->address.c_str(), static_cast<long long>(idle_timeout.count()));
                // `continue` skips the wait and restarts the round with no client.
                disconnect();
                continue;
            }
            at_most(std::chrono::duration_cast<std::chrono::nanoseconds>(idle_timeout - idle));
        }
        // A descriptor of -1 is ignored by ppoll, so the second slot can stay in the array when
        // there is no client.
        std::array<pollfd, 2> descriptors{pollfd{listener_, POLLIN, 0}, pollfd{-1, 0, 0}};
        if (client) {
            // POLLRDHUP is always asked for so a hang-up is seen even while reading is held back;
            // POLLOUT only when bytes are pending, or the wait would return at once every round.
            descriptors[1] = {client->socket,
                              static_cast<short>((take_requests ? POLLIN : 0) | POLLRDHUP |
                                                 (client->pending.empty() ? 0 : POLLOUT)),
                              0};
        }
        // EINTR means a stop signal came; `continue` goes back to the stop.requested() check. Any
        // other error ends run with false.
        if (stop.wait(descriptors, wait) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "q8board: waiting for clients: %s\n", std::strerror(errno));
            failed = true;
            break;
        }

        // The client's events first: one that has left frees the port for a newcomer in the same round.
        if (client) {
            const short events = descriptors[1].revents;
            bool gone = false;
            if ((events & POLLIN) != 0) {
                // At most one buffer of 4096 bytes a round; more stays in the socket for the next
                // round.
                ssize_t count = recv(client->socket, buffer.data(), buffer.size(), 0);
                if (count > 0) {
                    client->last_heard = std::chrono::steady_clock::now();
                    client->session.receive(std::span(buffer.data(), static_cast<std::size_t>(count)));
                } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                    gone = true;
                }
            }
            if (!gone && (events & POLLOUT) != 0 && !client->pending.empty()) {
                ssize_t count =
                    send(client->socket, client->pending.data(), client->pending.size(), MSG_NOSIGNAL);
                if (count > 0) {
                    // Drops only the prefix actually sent; the rest waits for the next POLLOUT.
                    client->pending.erase(client->pending.begin(), client->pending.begin() + count);
                } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                    gone = true;
                }
            }
            // A client that closed while its requests were held back is gone too: nothing it sent
            // later could still be answered.
            if (!gone && !take_requests && (events & POLLRDHUP) != 0) {
                gone = true;
            }
            // POLLHUP or POLLERR alone disconnects; with POLLIN too, the bytes are read first and
            // a later recv returning 0 or failing ends the client.
            if (gone || ((events & (POLLHUP | POLLERR)) != 0 && (events & POLLIN) == 0)) {
                disconnect();
            }
        }
        if ((descriptors[0].revents & POLLIN) != 0) {
            sockaddr_storage peer{};
            socklen_t peer_length = sizeof peer;
            int socket = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peer_length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
            // A second connection is accepted only to be closed at once, so it is refused instead
            // of waiting in the backlog.
            if (socket >= 0 && client) {
                ::close(socket); // one client at a time
            } else if (socket >= 0) {
                int yes = 1;
                // Disables Nagle's delay so small telnet replies go out at once.
                setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                client = std::make_unique<Client>(socket, board, numeric_address(peer, peer_length));
                // The port is opened at the given speed with both lines raised before the session
                // starts.
                client->port.open(baud_rate);
                client->session.start();
            }
        }
    }
    // Only the socket is closed here; the Client itself goes with the unique_ptr when run returns.
    if (client) {
        ::close(client->socket);
    }
    // False only when ppoll failed with an error other than EINTR.
    return !failed;
}

} // namespace q8board::serve
