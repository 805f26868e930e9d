// Serving the board on a pseudo-terminal.
#include "board/serve/pty_server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace q8board::serve {

namespace {

struct SpeedCode {
    std::uint32_t rate;
    speed_t code;
};

constexpr std::array speed_codes = {
    SpeedCode{50, B50},           SpeedCode{75, B75},           SpeedCode{110, B110},
    SpeedCode{134, B134},         SpeedCode{150, B150},         SpeedCode{200, B200},
    SpeedCode{300, B300},         SpeedCode{600, B600},         SpeedCode{1200, B1200},
    SpeedCode{1800, B1800},       SpeedCode{2400, B2400},       SpeedCode{4800, B4800},
    SpeedCode{9600, B9600},       SpeedCode{19200, B19200},     SpeedCode{38400, B38400},
    SpeedCode{57600, B57600},     SpeedCode{115200, B115200},   SpeedCode{230400, B230400},
    SpeedCode{460800, B460800},   SpeedCode{500000, B500000},   SpeedCode{576000, B576000},
    SpeedCode{921600, B921600},   SpeedCode{1000000, B1000000}, SpeedCode{1152000, B1152000},
    SpeedCode{1500000, B1500000}, SpeedCode{2000000, B2000000}, SpeedCode{2500000, B2500000},
    SpeedCode{3000000, B3000000}, SpeedCode{3500000, B3500000}, SpeedCode{4000000, B4000000},
};

// Output waiting for the other side is held up to this much; the board keeps the rest queued.
constexpr std::size_t pending_limit = 64 * 1024;
// While no program has the pty open, how often the loop looks whether one has opened it (a hung-up
// master reports POLLHUP at once, so it cannot simply wait on the descriptor).
constexpr auto open_check_interval = std::chrono::milliseconds(50);

std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

speed_t speed_code(std::uint32_t rate) {
    for (const SpeedCode& entry : speed_codes) {
        if (entry.rate == rate) {
            return entry.code;
        }
    }
    return B0;
}

std::uint32_t bits_per_second(speed_t code) {
    for (const SpeedCode& entry : speed_codes) {
        if (entry.code == code) {
            return entry.rate;
        }
    }
    return 0;
}

std::unique_ptr<PtyServer> PtyServer::open(std::uint32_t baud_rate, std::string& error) {
    speed_t code = speed_code(baud_rate);
    if (code == B0) {
        error = "a pseudo-terminal cannot be set to " + std::to_string(baud_rate) +
                " bit/s; pick a standard speed such as 57600 or 115200";
        return nullptr;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = system_error("cannot open a pseudo-terminal");
        return nullptr;
    }
    std::array<char, 128> name{};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name.data(), name.size()) != 0 ||
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        error = system_error("cannot set up the pseudo-terminal");
        ::close(master);
        return nullptr;
    }
    // Raw 8N1 at the board's speed, set once through the slave side: the settings stay with the pty
    // while the master is open, so a program that opens it without setting them gets these.
    int slave = ::open(name.data(), O_RDWR | O_NOCTTY);
    termios settings{};
    bool configured = slave >= 0 && tcgetattr(slave, &settings) == 0;
    if (configured) {
        cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&settings, code);
        cfsetospeed(&settings, code);
        configured = tcsetattr(slave, TCSANOW, &settings) == 0;
    }
    if (!configured) {
        error = system_error("cannot configure the pseudo-terminal");
    }
    if (slave >= 0) {
        ::close(slave);
    }
    if (!configured) {
        ::close(master);
        return nullptr;
    }
    // The own open above left the master hung up until the other program opens the slave.
    tcflush(master, TCIOFLUSH);
    return std::unique_ptr<PtyServer>(new PtyServer(master, name.data()));
}

PtyServer::~PtyServer() {
    ::close(master_);
}

bool PtyServer::slave_open() const {
    pollfd descriptor{master_, 0, 0};
    return ::poll(&descriptor, 1, 0) >= 0 && (descriptor.revents & POLLHUP) == 0;
}

void PtyServer::follow_line_speed(Board& board) {
    termios settings{};
    if (tcgetattr(master_, &settings) != 0) {
        return;
    }
    std::uint32_t rate = bits_per_second(cfgetospeed(&settings));
    if (rate != host_baud_rate_) {
        host_baud_rate_ = rate;
        board.set_baud_rate(rate);
    }
}

bool PtyServer::run(BoardHost& host, const StopSignals& stop) {
    std::vector<std::uint8_t> pending; // board output the other side has not taken yet
    bool connected = slave_open();
    auto hang_up = [&] {
        connected = false;
        pending.clear();
        tcflush(master_, TCIOFLUSH);
    };
    std::array<std::uint8_t, 4096> buffer{};
    while (!stop.requested()) {
        if (connected) {
            follow_line_speed(host.board());
        }
        auto wait = host.service();
        if (pending.size() < pending_limit) {
            auto bytes = host.take_output(pending_limit - pending.size());
            if (connected) {
                pending.insert(pending.end(), bytes.begin(), bytes.end());
            }
        }

        pollfd descriptor{master_, POLLIN, 0};
        if (connected) {
            // Back-pressure: while the other side leaves its replies unread, its requests stay in the
            // pty, so neither the board's reply queue nor the output held here grows without bound.
            const bool take_requests =
                pending.size() < pending_limit && host.board().queued_reply_bytes() < pending_limit;
            descriptor.events =
                static_cast<short>((take_requests ? POLLIN : 0) | (pending.empty() ? 0 : POLLOUT));
        } else {
            descriptor.fd = -1;
            wait =
                std::min<std::chrono::nanoseconds>(wait.value_or(open_check_interval), open_check_interval);
        }
        if (stop.wait({&descriptor, 1}, wait) < 0) {
            if (errno != EINTR) {
                std::fprintf(stderr, "q8board: %s\n", system_error("waiting on the pseudo-terminal").c_str());
                return false;
            }
            continue;
        }
        if (!connected) {
            connected = slave_open();
            continue;
        }
        if ((descriptor.revents & POLLIN) != 0) {
            ssize_t count = ::read(master_, buffer.data(), buffer.size());
            if (count > 0) {
                // A speed change on the other side wakes nothing here, and a serial library sets
                // passing speeds while it opens the port: the bytes count at the speed set now.
                follow_line_speed(host.board());
                host.board().write(std::span(buffer.data(), static_cast<std::size_t>(count)));
            } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                hang_up();
                continue;
            }
        }
        if ((descriptor.revents & POLLOUT) != 0 && !pending.empty()) {
            ssize_t count = ::write(master_, pending.data(), pending.size());
            if (count > 0) {
                pending.erase(pending.begin(), pending.begin() + count);
            } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                hang_up();
                continue;
            }
        }
        if ((descriptor.revents & (POLLHUP | POLLERR)) != 0 && (descriptor.revents & POLLIN) == 0) {
            hang_up();
        }
    }
    return true;
}

} // namespace q8board::serve
