// The port object of the engine: opens a line with the board's settings, writes frames, reads reply
// bytes with a time-out per byte and a deadline per reply, reports the modem lines and drives DTR and RTS.
// Another thread may abandon the running exchange (Abort, closing).
#pragma once

#include "base/clock.h"
#include "link/frame_observer.h"
#include "link/line_backend.h"
#include "link/reply_decoder.h"
#include "link/serial_exception.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace cldb {

class serial_port {
public:
    struct services {
        engine_clock* clock = &default_engine_clock();
        line_backend_factory open_line;
        // A message for the user (the write failure box).
        std::function<void(const std::string&)> show_message;
    };

    static constexpr std::int32_t default_read_timeout_ms = 1000;
    static constexpr std::size_t queue_size = 1050;
    // Waits for a byte are cut into slices this long (clock time), so an abandon is seen within one.
    static constexpr std::int32_t abandon_check_ms = 100;

    serial_port();
    ~serial_port();
    serial_port(const serial_port&) = delete;
    serial_port& operator=(const serial_port&) = delete;

    void set_services(services services);
    // Called when a line event (received byte, line error, ring) completes the pending wait.
    void set_line_event_signal(std::function<void()> signal);

    // Opens the named line at that speed. Returns 0 or throws serial_exception.
    int open(const std::string& name, std::int32_t baud_rate);
    void close();
    bool is_open() const;
    // Off: DTR and RTS cleared; on: both set. Returns 1.
    int set_lines(bool on);
    // -1 while closed or when the query fails; otherwise the modem status byte (modem_bit).
    int modem_status();
    // Sends the bytes with one write; returns the number written. Throws 0x6004 on failure.
    std::size_t write(std::span<const std::uint8_t> bytes);
    // Sends the bytes with every 0x1B doubled, with one write; returns the number of source bytes sent.
    std::size_t write_escaped(std::span<const std::uint8_t> bytes);
    // One received byte or -1 when none arrives in time; may throw 0x8004 (and 0x8006, abandoned).
    int read_byte(std::int32_t timeout_ms);
    // Reads one reply frame into the decoder and copies up to `maximum` data bytes. The whole reply has
    // a deadline: the wire time of the longest reply of `longest` data bytes at the line speed, plus the
    // time-out; bytes still arriving then without a complete frame throw 0x8005 (line noise).
    std::size_t receive(std::uint8_t* destination, std::size_t maximum, std::int32_t timeout_ms,
                        std::size_t longest = reply_decoder::capacity);
    // Milliseconds (clock time) the deadline of a reply of at most `longest` data bytes allows.
    std::int64_t reply_deadline_ms(std::size_t longest, std::int32_t timeout_ms) const;
    // Drops received bytes not yet read.
    void discard_input();
    // Between two status reads while the target runs: returns when the line's board says its target
    // stopped or after `longest_ms` (clock time); at once on a real line, whose exchanges pace the reads.
    // Throws 0x8006 when abandoned.
    void wait_for_target_stop(std::int32_t longest_ms);
    // Why the open line is gone for good (its far end closed the connection); empty while it is usable
    // or closed by this side.
    std::string line_lost_reason();
    // Stores the trace level and returns the previous one. Above 0 every frame written and every reply
    // read is shown to the frame observer.
    int set_trace_level(int level);
    int trace_level() const { return trace_level_; }
    // The observer of the trace (not owned; it must outlive the port or be set back to nullptr).
    void set_frame_observer(frame_observer* observer) { observer_ = observer; }

    reply_decoder& decoder() { return decoder_; }
    std::int32_t read_timeout() const { return read_timeout_; }
    void set_read_timeout(std::int32_t milliseconds) { read_timeout_ = milliseconds; }
    std::int32_t last_status() const { return last_status_; }
    std::int64_t open_tick() const { return open_tick_; }
    // The connection's waits for the board on the open line (a real board's while closed).
    start_up_timing start_up() const { return line_ ? line_->start_up() : start_up_timing{}; }
    // Whether the open line leads to the simulated board (false while closed).
    bool is_simulated() const { return line_ && line_->is_simulated(); }
    std::int32_t open_result() const { return open_result_; }
    const std::string& port_name() const { return port_name_; }
    std::int32_t baud_rate() const { return baud_rate_; }
    std::int64_t last_write_tick() const { return last_write_tick_; }
    // Moves with every write and every change of the line (open, close, DTR/RTS): equal counts mean
    // nothing reached the board in between, so what it last said about its target still holds.
    std::uint64_t line_activity() const { return line_activity_; }

    // Any thread: the exchange running now (or the next one of the same command) throws 0x8006. The
    // engine clears it when the next command starts.
    void abandon_exchange() { abandon_requested_ = true; }
    void clear_abandon() { abandon_requested_ = false; }
    // Any thread: every exchange from now on throws 0x8006 (the debugger is closing); never cleared.
    void set_closing() { closing_ = true; }
    // Throws 0x8006 when the running exchange was abandoned; commands with long waits of their own call
    // it between steps.
    void throw_if_abandoned() const;

    // The line-event wait of the engine's main loop.
    void start_line_event_wait();
    // Whether a line event completed the wait since it was started (does not wait).
    bool collect_line_event();

private:
    engine_clock& clock() const { return *services_.clock; }
    bool tracing() const { return trace_level_ > 0 && observer_ != nullptr; }
    // A byte within `timeout_ms`, waited for in slices that check for an abandon.
    std::optional<std::uint8_t> wait_for_byte(std::int32_t timeout_ms);

    services services_;
    std::string port_name_;
    std::int32_t baud_rate_ = 0;
    std::unique_ptr<line_backend> line_;
    std::int64_t open_tick_;
    std::int64_t last_write_tick_ = 0;
    std::uint64_t line_activity_ = 0;
    std::int32_t open_result_ = -1;
    std::int32_t read_timeout_ = default_read_timeout_ms;
    std::int32_t last_status_ = 0;
    reply_decoder decoder_;
    int trace_level_ = 0;
    frame_observer* observer_ = nullptr;
    std::atomic<bool> abandon_requested_{false};
    std::atomic<bool> closing_{false};

    std::mutex line_event_mutex_;
    std::function<void()> line_event_signal_;
    bool line_event_pending_ = false;
    bool line_event_armed_ = false;
};

} // namespace cldb
