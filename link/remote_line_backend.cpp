#include "link/remote_line_backend.h"

#include "link/serial_exception.h"

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/sergensio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <deque>

namespace cldb {

namespace {

// How long a raw connection is watched after it is made for a far end that closes it at once.
constexpr std::chrono::milliseconds raw_settle_time{150};

struct remote_address {
    bool com_port = false; // rfc2217:// rather than tcp://
    std::string host;
    std::string port;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

remote_address parse_remote_name(const std::string& name) {
    remote_address address;
    std::string lowered = lower(name);
    std::size_t start = 0;
    if (lowered.starts_with("rfc2217://")) {
        address.com_port = true;
        start = 10;
    } else if (lowered.starts_with("tcp://")) {
        start = 6;
    }
    std::string rest = name.substr(start);
    std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
        throw serial_exception(serial_open_failed, EINVAL,
                               "a remote port is named rfc2217://HOST:PORT or tcp://HOST:PORT");
    }
    address.host = rest.substr(0, colon);
    address.port = rest.substr(colon + 1);
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
        address.host = address.host.substr(1, address.host.size() - 2);
    }
    bool digits = std::all_of(address.port.begin(), address.port.end(),
                              [](unsigned char c) { return std::isdigit(c) != 0; });
    if (!digits || address.port.size() > 5 || std::stoi(address.port) < 1 ||
        std::stoi(address.port) > 65535) {
        throw serial_exception(serial_open_failed, EINVAL, "the port number must be 1 to 65535");
    }
    if (address.host.find_first_of(", ") != std::string::npos) {
        throw serial_exception(serial_open_failed, EINVAL, "not a host name: " + address.host);
    }
    return address;
}

std::string describe(int error) {
    switch (error) {
    case GE_CONNREFUSE:
        return "connection refused (is the board server running on that port?)";
    case GE_NOTFOUND:
    case GE_UNKNOWN_NAME_ERROR:
    case GE_NAME_ERROR:
    case GE_NAME_INVALID:
        return "host not found";
    case GE_NAME_SERVER_FAILURE:
    case GE_NAME_NET_NOT_UP:
        return "the host name could not be looked up (no name server)";
    case GE_TIMEDOUT:
        return "no answer from the host (timed out)";
    case GE_HOSTDOWN:
        return "the host is unreachable";
    default:
        return gensio_err_to_str(error);
    }
}

// libgensio keeps state from its first connection for the life of the process (the classes it
// registers then hold on to the OS handler of that time): an OS handler freed after a line closed left
// the next connection in the same process reading freed memory, which crashed a reconnect once the
// memory had been handed out again. So one handler serves every line and is never freed.
struct gensio_os_funcs* process_os_funcs() {
    static struct gensio_os_funcs* const funcs = [] {
        struct gensio_os_funcs* created = nullptr;
        int error = gensio_default_os_hnd(0, &created);
        if (error != 0) {
            throw serial_exception(serial_open_failed, ENOMEM, gensio_err_to_str(error));
        }
        return created;
    }();
    return funcs;
}

// All libgensio calls happen on the thread using the line (the engine thread): it runs gensio's event
// loop while it waits for bytes, so no wake signal or process-wide signal set-up is needed.
class remote_line : public line_backend {
public:
    explicit remote_line(const std::string& name) : name_(name) {
        remote_address address = parse_remote_name(name);
        com_port_ = address.com_port;
        os_ = process_os_funcs();
        waiter_ = gensio_os_funcs_alloc_waiter(os_);
        std::string description =
            std::string(com_port_ ? "telnet(rfc2217),tcp," : "tcp,") + address.host + "," + address.port;
        int error = str_to_gensio(description.c_str(), os_, &remote_line::on_event, this, &io_);
        if (error == 0) {
            error = connect();
        }
        if (error != 0) {
            release();
            throw serial_exception(serial_open_failed, ECONNREFUSED, describe(error));
        }
        gensio_set_read_callback_enable(io_, true);
        if (com_port_) {
            serial_ = gensio_to_sergensio(io_);
            if (serial_ == nullptr) {
                release();
                throw serial_exception(serial_open_failed, EPROTO,
                                       "the server does not offer the COM-PORT option");
            }
            // Every modem line, reported now and on each change (SET-MODEMSTATE-MASK).
            sergensio_modemstate(serial_, 0xFF);
        } else {
            // A raw server with nothing behind it (a terminal server without its device) accepts and
            // closes at once: a moment's wait tells that apart from a line that works, so the connect
            // fails with the reason instead of every later command timing out.
            auto limit = std::chrono::steady_clock::now() + raw_settle_time;
            while (!closed_ && std::chrono::steady_clock::now() < limit) {
                service(limit - std::chrono::steady_clock::now());
            }
            if (closed_) {
                std::string reason = connection_lost();
                release();
                throw serial_exception(serial_open_failed, ECONNRESET,
                                       reason + " as soon as it was made (is a board behind the server?)");
            }
        }
    }

    std::string lost_reason() override {
        service(std::chrono::nanoseconds(0));
        return closed_ ? connection_lost() : std::string{};
    }

    ~remote_line() override { release(); }

    void configure(std::int32_t baud_rate) override {
        if (!com_port_) {
            return; // a raw port has whatever speed its far end was given
        }
        int error = sergensio_baud(serial_, static_cast<unsigned int>(baud_rate), nullptr, nullptr);
        if (error == 0) {
            error = sergensio_datasize(serial_, 8, nullptr, nullptr);
        }
        if (error == 0) {
            error = sergensio_parity(serial_, SERGENSIO_PARITY_NONE, nullptr, nullptr);
        }
        if (error == 0) {
            error = sergensio_stopbits(serial_, 1, nullptr, nullptr);
        }
        if (error == GE_NOTSUP) {
            // The telnet layer has not agreed to COM-PORT-OPTION: the server never answered the
            // negotiation (a silent server, or not a telnet server at all).
            throw serial_exception(serial_line_settings_failed, EIO,
                                   name_ +
                                       ": the line settings were refused: the server did not take up the "
                                       "telnet COM-PORT option (RFC 2217); it does not answer, or it is not "
                                       "an RFC 2217 server (tcp:// reaches a raw one)");
        }
        if (error != 0) {
            throw serial_exception(serial_line_settings_failed, EIO,
                                   name_ + ": the line settings were refused: " + gensio_err_to_str(error));
        }
        service(std::chrono::nanoseconds(0));
    }

    std::size_t write(std::span<const std::uint8_t> bytes) override {
        std::size_t sent = 0;
        // As a serial driver: a second plus 100 ms a byte before giving up on a stalled connection.
        auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000 + 100 * bytes.size());
        while (sent < bytes.size()) {
            if (closed_) {
                throw serial_exception(serial_write_failed, ECONNRESET, connection_lost());
            }
            gensiods count = 0;
            int error = gensio_write(io_, &count, bytes.data() + sent, bytes.size() - sent, nullptr);
            if (error != 0) {
                lose_connection(error);
                throw serial_exception(serial_write_failed, ECONNRESET, connection_lost());
            }
            sent += count;
            if (sent < bytes.size()) {
                if (std::chrono::steady_clock::now() > limit) {
                    throw serial_exception(serial_write_failed, ETIMEDOUT,
                                           name_ + ": the connection stalled");
                }
                service(std::chrono::milliseconds(10));
            }
        }
        return sent;
    }

    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) override {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        service(std::chrono::nanoseconds(0));
        while (received_.empty() && !closed_) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds(0)) {
                break;
            }
            service(left);
        }
        if (received_.empty() && closed_) {
            // Waiting out the time-out would only hide why nothing comes.
            throw serial_exception(serial_read_failed, ECONNRESET, connection_lost());
        }
        if (received_.empty()) {
            return std::nullopt;
        }
        std::uint8_t byte = received_.front();
        received_.pop_front();
        return byte;
    }

    bool byte_available() override {
        service(std::chrono::nanoseconds(0));
        return !received_.empty();
    }

    int modem_status() override {
        service(std::chrono::nanoseconds(0));
        if (closed_) {
            return -1;
        }
        if (!com_port_) {
            // No modem lines on a raw port: a started board with CTS and DSR up, as on a pseudo-terminal.
            return modem_cts | modem_dsr;
        }
        return modem_state_;
    }

    void set_dtr(bool on) override {
        if (com_port_ && !closed_) {
            if (sergensio_dtr(serial_, on ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF, &remote_line::control_done,
                              this) == 0) {
                ++controls_unanswered_;
            }
            service(std::chrono::nanoseconds(0));
        }
    }

    void set_rts(bool on) override {
        if (com_port_ && !closed_) {
            if (sergensio_rts(serial_, on ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF, &remote_line::control_done,
                              this) == 0) {
                ++controls_unanswered_;
            }
            service(std::chrono::nanoseconds(0));
        }
    }

    void discard_input() override {
        service(std::chrono::nanoseconds(0));
        received_.clear();
    }

    // Arrivals are only seen while the engine's thread runs the event loop here: its periodic line poll
    // covers the rest.
    void set_line_event_signal(std::function<void()>) override {}

private:
    int connect() {
        int result = GE_INPROGRESS;
        auto done = [](struct gensio*, int error, void* data) {
            auto* self = static_cast<remote_line*>(data);
            self->open_result_ = error;
            gensio_os_funcs_wake(self->os_, self->waiter_);
        };
        open_result_ = GE_INPROGRESS;
        int error = gensio_open(io_, done, this);
        if (error != 0) {
            return error;
        }
        gensio_time timeout = {10, 0};
        if (gensio_os_funcs_wait(os_, waiter_, 1, &timeout) != 0) {
            result = GE_TIMEDOUT;
        } else {
            result = open_result_;
        }
        if (result != 0) {
            gensio_close_s(io_);
        } else {
            open_ = true;
        }
        return result;
    }

    // Runs the event loop until an event arrives or the time is up.
    void service(std::chrono::nanoseconds timeout) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
        gensio_time time = {seconds.count(), static_cast<std::int32_t>((timeout - seconds).count())};
        gensio_os_funcs_service(os_, &time);
    }

    static int on_event(struct gensio*, void* user_data, int event, int error, unsigned char* buffer,
                        gensiods* length, const char* const*) {
        auto* self = static_cast<remote_line*>(user_data);
        switch (event) {
        case GENSIO_EVENT_READ:
            if (error != 0) {
                self->lose_connection(error);
                return 0;
            }
            self->received_.insert(self->received_.end(), buffer, buffer + *length);
            return 0;
        case GENSIO_EVENT_SER_MODEMSTATE:
            self->modem_state_ = static_cast<int>(*reinterpret_cast<unsigned int*>(buffer) & 0xF0);
            return 0;
        default:
            return GE_NOTSUP;
        }
    }

    static void control_done(struct sergensio*, int, unsigned int, void* data) {
        --static_cast<remote_line*>(data)->controls_unanswered_;
    }

    void lose_connection(int error) {
        if (!closed_) {
            closed_ = true;
            close_reason_ = error;
            gensio_set_read_callback_enable(io_, false);
        }
    }

    std::string connection_lost() const {
        // A write after the far end has gone finds the connection "not ready" before a read sees the end.
        bool ended = close_reason_ == GE_REMCLOSE || close_reason_ == GE_NOTREADY;
        return "the connection to " + name_ + " was lost (" +
               (ended ? std::string("the far end closed it")
                      : std::string(gensio_err_to_str(close_reason_))) +
               ")";
    }

    void release() {
        if (io_ != nullptr) {
            if (open_) {
                // The last line changes (both dropped on closing) reach the server before the connection
                // ends, so it has read everything and sees the end at once: a server taking one client at
                // a time is then free for the next connect.
                auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (controls_unanswered_ > 0 && !closed_ && std::chrono::steady_clock::now() < limit) {
                    service(std::chrono::milliseconds(50));
                }
                gensio_close_s(io_);
            }
            gensio_free(io_);
            io_ = nullptr;
        }
        if (waiter_ != nullptr) {
            gensio_os_funcs_free_waiter(os_, waiter_);
            waiter_ = nullptr;
        }
    }

    std::string name_;
    bool com_port_ = false;
    struct gensio_os_funcs* os_ = nullptr;
    struct gensio_waiter* waiter_ = nullptr;
    struct gensio* io_ = nullptr;
    struct sergensio* serial_ = nullptr;
    bool open_ = false;
    int open_result_ = 0;
    bool closed_ = false;
    int close_reason_ = 0;
    int modem_state_ = 0;
    int controls_unanswered_ = 0; // DTR and RTS changes the server has not confirmed yet
    std::deque<std::uint8_t> received_;
};

} // namespace

bool is_remote_port_name(const std::string& name) {
    std::string lowered = lower(name);
    return lowered.starts_with("rfc2217://") || lowered.starts_with("tcp://");
}

std::unique_ptr<line_backend> open_remote_line(const std::string& name) {
    return std::make_unique<remote_line>(name);
}

} // namespace cldb
