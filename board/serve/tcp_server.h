// The board as an RFC 2217 server: one TCP client at a time drives the board's line, its speed and its
// modem lines through telnet COM-PORT-OPTION, as it would a serial port behind a terminal server.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "board/serve/board_host.h"
#include "board/serve/stop_signals.h"

namespace q8board::serve {

class TcpServer {
public:
    // Listens on `host` (a name or numeric address) and `port` (0: a free one); nothing, with `error`
    // set, when that fails.
    static std::unique_ptr<TcpServer> listen(const std::string& host, std::uint16_t port, std::string& error);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // The address it listens on, numeric: 127.0.0.1:5000, [::1]:5000.
    const std::string& address() const { return address_; }

    // Serves clients one after another until a stop is requested; false when waiting failed. A client
    // that connects while another is served is closed at once. Connecting opens the port (DTR and RTS
    // raised, line speed `baud_rate`); disconnecting closes it (both dropped: the board is held in
    // reset until the next client raises them, which restarts it). A client that sends nothing for
    // `idle_timeout` (zero: never) is disconnected. While its replies wait unread, the client's requests
    // are not read either, as a serial line's flow control would hold them.
    bool run(BoardHost& host, const StopSignals& stop, std::uint32_t baud_rate,
             std::chrono::seconds idle_timeout = std::chrono::seconds(0));

private:
    TcpServer(int listener, std::string address) : listener_(listener), address_(std::move(address)) {}

    int listener_;
    std::string address_;
};

} // namespace q8board::serve
