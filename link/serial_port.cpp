#include "link/serial_port.h"

#include "wire/frame.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace cldb {

namespace {
using wire::escape;
}

serial_port::serial_port() : open_tick_(default_engine_clock().now_ms()) {}

serial_port::~serial_port() {
    close();
}

void serial_port::set_services(services services) {
    if (services.clock == nullptr) {
        services.clock = &default_engine_clock();
    }
    services_ = std::move(services);
    open_tick_ = clock().now_ms();
}

void serial_port::set_line_event_signal(std::function<void()> signal) {
    std::lock_guard lock(line_event_mutex_);
    line_event_signal_ = std::move(signal);
}

int serial_port::open(const std::string& name, std::int32_t baud_rate) {
    read_timeout_ = default_read_timeout_ms;
    if (is_open()) {
        close();
    }
    ++line_activity_;
    port_name_ = name;
    baud_rate_ = baud_rate;
    try {
        if (!services_.open_line) {
            throw serial_exception(serial_open_failed, ENODEV,
                                   "no serial line can be opened by this program");
        }
        line_ = services_.open_line(name);
        line_->configure(baud_rate);
    } catch (...) {
        line_.reset();
        open_result_ = -2;
        throw;
    }
    line_->set_dtr(false);
    line_->set_rts(false);
    line_->set_line_event_signal([this] {
        std::function<void()> signal;
        {
            std::lock_guard lock(line_event_mutex_);
            if (!line_event_armed_) {
                return;
            }
            line_event_armed_ = false;
            line_event_pending_ = true;
            signal = line_event_signal_;
        }
        if (signal) {
            signal();
        }
    });
    start_line_event_wait();
    open_tick_ = clock().now_ms();
    set_lines(true);
    open_result_ = 0;
    return 0;
}

void serial_port::close() {
    if (!line_) {
        return;
    }
    ++line_activity_;
    set_lines(false);
    line_->set_line_event_signal({});
    line_.reset();
    std::lock_guard lock(line_event_mutex_);
    line_event_armed_ = false;
    line_event_pending_ = false;
}

bool serial_port::is_open() const {
    return line_ != nullptr;
}

int serial_port::set_lines(bool on) {
    ++line_activity_;
    if (line_) {
        line_->set_dtr(on);
        line_->set_rts(on);
    }
    return 1;
}

int serial_port::modem_status() {
    if (!line_) {
        return -1;
    }
    int status = line_->modem_status();
    return status < 0 ? -1 : (status & 0xFF);
}

std::size_t serial_port::write(std::span<const std::uint8_t> bytes) {
    if (!line_) {
        throw serial_exception(serial_write_failed, EBADF, "the serial port is not open");
    }
    ++line_activity_;
    std::size_t written = 0;
    try {
        written = line_->write(bytes);
    } catch (const serial_exception& failure) {
        if (services_.show_message) {
            services_.show_message("Serial Writqe Fail: " + failure.reason());
        }
        throw;
    }
    last_write_tick_ = clock().now_ms();
    if (tracing()) {
        observer_->on_frame(frame_direction::sent, bytes.first(std::min(written, bytes.size())));
    }
    return written;
}

std::size_t serial_port::write_escaped(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> escaped;
    escaped.reserve(bytes.size() + 8);
    for (std::uint8_t byte : bytes) {
        escaped.push_back(byte);
        if (byte == escape) {
            escaped.push_back(escape);
        }
    }
    std::size_t written = write(escaped);
    if (written == escaped.size()) {
        return bytes.size();
    }
    // Count the source bytes whose escaped form went out whole.
    std::size_t sent = 0;
    std::size_t position = 0;
    for (std::uint8_t byte : bytes) {
        position += byte == escape ? 2 : 1;
        if (position > written) {
            break;
        }
        ++sent;
    }
    return sent;
}

void serial_port::throw_if_abandoned() const {
    if (closing_) {
        throw serial_exception(serial_exchange_abandoned, 0, "abandoned: the debugger is closing");
    }
    if (abandon_requested_) {
        throw serial_exception(serial_exchange_abandoned, 0, "abandoned by the user (Abort)");
    }
}

std::optional<std::uint8_t> serial_port::wait_for_byte(std::int32_t timeout_ms) {
    const std::int64_t start = clock().now_ms();
    std::int64_t left = timeout_ms;
    for (;;) {
        throw_if_abandoned();
        const std::int64_t slice = std::clamp<std::int64_t>(left, 0, abandon_check_ms);
        if (auto byte = line_->read_byte(clock().real_duration(slice))) {
            return byte;
        }
        left = timeout_ms - (clock().now_ms() - start);
        if (left <= 0) {
            throw_if_abandoned();
            return std::nullopt;
        }
    }
}

int serial_port::read_byte(std::int32_t timeout_ms) {
    if (!line_) {
        return -1;
    }
    if (auto byte = wait_for_byte(timeout_ms)) {
        return *byte;
    }
    // Nothing in time. While the board holds the ring indicator (starting up) one more wait is made,
    // and its time-out is a read failure.
    int modem = modem_status();
    if (modem >= 0 && (modem & modem_ring) == 0) {
        return -1;
    }
    if (auto byte = wait_for_byte(timeout_ms)) {
        return *byte;
    }
    throw serial_exception(serial_read_failed, 0, "no reply from the board");
}

std::int64_t serial_port::reply_deadline_ms(std::size_t longest, std::int32_t timeout_ms) const {
    // Every data byte may come escaped (two wire bytes), plus the two markers; 10 bits a byte.
    const std::int64_t wire_bytes =
        2 * static_cast<std::int64_t>(std::min(longest, reply_decoder::capacity)) + 4;
    const std::int64_t bits_per_second = std::max<std::int32_t>(baud_rate_, 1);
    return timeout_ms + (wire_bytes * 10 * 1000 + bits_per_second - 1) / bits_per_second;
}

std::size_t serial_port::receive(std::uint8_t* destination, std::size_t maximum, std::int32_t timeout_ms,
                                 std::size_t longest) {
    // The deadline runs from the reply's first byte: a board may take up to the time-out to start
    // answering, and a reply then comes at the line speed. A reply that stalls still ends with the
    // time-out between bytes (a cut-short reply); bytes that keep coming past the deadline are noise.
    // The deadline is kept in real time and is never shorter than a second of it, so a loaded machine
    // that holds the engine thread between two bytes of a good reply (or a clock run faster for tests)
    // does not turn the reply into noise.
    using steady = std::chrono::steady_clock;
    const std::int64_t allowed = reply_deadline_ms(longest, timeout_ms);
    const auto allowed_real =
        std::max<std::chrono::nanoseconds>(clock().real_duration(allowed), std::chrono::seconds(1));
    const auto timeout_real =
        std::max<std::chrono::nanoseconds>(clock().real_duration(timeout_ms), std::chrono::nanoseconds(1));
    steady::time_point deadline{};
    std::size_t arrived = 0;
    // The reply as it came over the wire, for the trace; shown however the read ends.
    std::vector<std::uint8_t> wire;
    struct show_reply {
        serial_port& port;
        std::vector<std::uint8_t>& bytes;
        ~show_reply() {
            if (port.tracing()) {
                port.observer_->on_frame(frame_direction::received, bytes);
            }
        }
    } shown{*this, wire};
    while (!decoder_.complete()) {
        std::int32_t wait = timeout_ms;
        bool cut_by_deadline = false;
        if (arrived > 0) {
            const auto left =
                std::max<std::chrono::nanoseconds>(deadline - steady::now(), std::chrono::nanoseconds(0));
            cut_by_deadline = left < timeout_real;
            if (cut_by_deadline) {
                wait = static_cast<std::int32_t>(timeout_ms * left.count() / timeout_real.count());
            }
        }
        // Past the deadline nothing more is read: a flood always has another byte waiting.
        int byte = cut_by_deadline && wait == 0 ? -1 : read_byte(wait);
        if (byte < 0) {
            if (cut_by_deadline) {
                throw serial_exception(
                    serial_line_noise, 0,
                    "line noise: " + std::to_string(arrived) + " bytes came that formed no reply within " +
                        std::to_string(allowed) + " ms (a noisy line, or the wrong line speed)");
            }
            break;
        }
        if (arrived++ == 0) {
            deadline = steady::now() + allowed_real;
        }
        if (tracing()) {
            wire.push_back(static_cast<std::uint8_t>(byte));
        }
        decoder_.feed(static_cast<std::uint8_t>(byte));
    }
    if (decoder_.complete() && decoder_.size() > 0) {
        last_status_ = static_cast<std::int8_t>(decoder_.data()[0]);
    }
    std::size_t count = std::min(maximum, decoder_.size());
    std::copy_n(decoder_.data(), count, destination);
    return count;
}

std::string serial_port::line_lost_reason() {
    return line_ ? line_->lost_reason() : std::string{};
}

void serial_port::discard_input() {
    if (line_) {
        line_->discard_input();
    }
}

void serial_port::wait_for_target_stop(std::int32_t longest_ms) {
    throw_if_abandoned();
    if (line_) {
        line_->wait_for_target_stop(
            clock().real_duration(std::clamp<std::int64_t>(longest_ms, 0, abandon_check_ms)));
    }
    throw_if_abandoned();
}

int serial_port::set_trace_level(int level) {
    int previous = trace_level_;
    trace_level_ = level;
    return previous;
}

void serial_port::start_line_event_wait() {
    std::lock_guard lock(line_event_mutex_);
    line_event_armed_ = line_ != nullptr;
}

bool serial_port::collect_line_event() {
    std::lock_guard lock(line_event_mutex_);
    bool pending = line_event_pending_;
    line_event_pending_ = false;
    return pending;
}

} // namespace cldb
