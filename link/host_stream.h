// The connection stream: whatever a command writes between two flushes goes to the board as one
// command frame, and each read takes one reply frame. Every board exchange is: write the request,
// flush, read the reply with the command's maximum length.
#pragma once

#include "link/serial_port.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <streambuf>
#include <vector>

namespace cldb {

class serialbuf : public std::streambuf {
public:
    static constexpr std::size_t area_size = 2048;

    explicit serialbuf(serial_port& port);

    serial_port& port() { return port_; }
    // The port's last status after the last read, with bit 31 set when the frame was cut short.
    std::uint32_t link_status() const { return link_status_; }
    // Whether the last read brought a whole reply frame. Bit 31 of the link status cannot tell: a status
    // byte of 0x80 or more sets it too.
    bool reply_complete() const { return reply_complete_; }
    // Receives one reply frame into the receive area (unless the decoder holds one already); returns
    // the number of data bytes now readable. `longest` is the longest reply the request can have, which
    // sets the reply's deadline.
    std::size_t receive_frame(std::size_t longest = reply_decoder::capacity);

protected:
    // Sends the transmit area as one frame: ESC C, payload with ESC doubled, ESC E; one write.
    int sync() override;
    // A request longer than the transmit area stays one frame: the area grows.
    int_type overflow(int_type character) override;
    int_type underflow() override;

private:
    serial_port& port_;
    std::uint32_t link_status_ = 0;
    bool reply_complete_ = false;
    std::vector<char> transmit_;
    std::array<char, area_size> receive_{};
};

class host_stream : public std::iostream {
public:
    // A stream with its own buffer on the port.
    explicit host_stream(serial_port& port);
    // Another stream over an existing buffer, for single exchanges.
    explicit host_stream(serialbuf& buffer);

    // Sends what was written as one command frame; the stream is good afterwards.
    host_stream& flush();
    // Reads one reply frame and copies up to `maximum` data bytes; returns the count (also
    // last_read_count()). A whole frame of more than `maximum` data bytes is nothing the request can
    // have brought: it throws serial_exception 0x8007 and nothing of it is copied.
    std::size_t read(std::uint8_t* buffer, std::size_t maximum);
    // The same for a request whose reply length nothing knows (one the user typed): a longer reply is
    // cut to `maximum` bytes.
    std::size_t read_cut(std::uint8_t* buffer, std::size_t maximum);
    std::size_t last_read_count() const { return last_read_count_; }

    // Writes request bytes.
    host_stream& send(std::initializer_list<std::uint8_t> bytes);
    host_stream& send(const std::uint8_t* bytes, std::size_t count);

    serial_port& port() { return buffer_->port(); }
    serialbuf& buffer() { return *buffer_; }
    std::uint32_t link_status() const { return buffer_->link_status(); }
    bool reply_complete() const { return buffer_->reply_complete(); }

private:
    std::unique_ptr<serialbuf> owned_buffer_;
    serialbuf* buffer_;
    std::size_t read_frame(std::uint8_t* buffer, std::size_t maximum, bool longer_allowed);

    std::size_t last_read_count_ = 0;
};

} // namespace cldb
