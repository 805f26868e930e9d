/*
 * Frames requests to the board and reads its replies through a standard iostream. Bytes written
 * through host_stream collect in serialbuf's growing transmit area. flush() runs sync(), which
 * wraps them in marker pairs with each escape byte doubled, drops stale input, writes the frame
 * and resets the reply decoder. A read then pulls one reply frame into the receive area, and
 * underflow ends the stream when that frame is used up, so each request is send(), flush(), then
 * read() or read_cut().
 */
#include "link/host_stream.h"

#include "wire/frame.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace cldb {

namespace {
using wire::command_marker;
using wire::end_marker;
using wire::escape;
} // namespace

// The get area starts empty, so the first read goes through underflow.
serialbuf::serialbuf(serial_port& port) : port_(port), transmit_(area_size) {
    setp(transmit_.data(), transmit_.data() + transmit_.size());
    setg(receive_.data(), receive_.data(), receive_.data());
}

int serialbuf::sync() {
    auto pending = static_cast<std::size_t>(pptr() - pbase());
    std::vector<std::uint8_t> frame;
    // Reserves room for one doubled escape per eight payload bytes plus the four marker bytes; any
    // further doubling only reallocates.
    frame.reserve(pending + pending / 8 + 4);
    frame.push_back(escape);
    frame.push_back(command_marker);
    for (std::size_t index = 0; index < pending; ++index) {
        auto byte = static_cast<std::uint8_t>(transmit_[index]);
        frame.push_back(byte);
        if (byte == escape) {
            frame.push_back(escape);
        }
    }
    frame.push_back(escape);
    frame.push_back(end_marker);
    // Back to an empty transmit area of the usual size, whatever happens to the write.
    transmit_.assign(area_size, 0);
    setp(transmit_.data(), transmit_.data() + transmit_.size());
    // Bytes still waiting from an earlier reply (one that came after its read had timed out) would be
    // taken for the answer to this request and shift every later reply by one; they are dropped.
    port_.discard_input();
    // A short write fails sync, and because the transmit area is already emptied, those bytes are
    // never sent again. The decoder reset and the empty get area make the coming reply start a
    // fresh frame.
    std::size_t written = port_.write(frame);
    port_.decoder().reset();
    setg(receive_.data(), receive_.data(), receive_.data());
    return written == frame.size() ? 0 : -1;
}

// Called when the put area is full. It doubles the area, restores the put position (an area of N
// full bytes becomes 2N with the character stored at N) and stores the character.
serialbuf::int_type serialbuf::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
    }
    auto used = static_cast<std::size_t>(pptr() - pbase());
    transmit_.resize(transmit_.size() * 2);
    setp(transmit_.data(), transmit_.data() + transmit_.size());
    pbump(static_cast<int>(used));
    *pptr() = traits_type::to_char_type(character);
    pbump(1);
    return character;
}

std::size_t serialbuf::receive_frame(std::size_t longest) {
    // Reads from the port only while no complete frame has been decoded; otherwise it returns what
    // is left of the current frame.
    if (!port_.decoder().complete()) {
        std::size_t count = port_.receive(reinterpret_cast<std::uint8_t*>(receive_.data()), receive_.size(),
                                          port_.read_timeout(), longest);
        link_status_ = static_cast<std::uint32_t>(port_.last_status());
        reply_complete_ = port_.decoder().complete();
        // A frame that never completed (a silent board included) marks the link status, so no caller
        // takes the previous reply's status for this one.
        if (!reply_complete_) {
            link_status_ |= link_failure_bit;
        }
        if (count == 0) {
            setg(receive_.data(), receive_.data(), receive_.data());
            return 0;
        }
        setg(receive_.data(), receive_.data(), receive_.data() + count);
    }
    return static_cast<std::size_t>(egptr() - gptr());
}

serialbuf::int_type serialbuf::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // A completed frame ends the stream here instead of waiting for bytes of a later reply.
    if (port_.decoder().complete()) {
        return traits_type::eof();
    }
    if (receive_frame() == 0) {
        return traits_type::eof();
    }
    return traits_type::to_int_type(*gptr());
}

// The base is constructed before the owned buffer exists, so the buffer is attached afterwards.
host_stream::host_stream(serial_port& port)
    : std::iostream(nullptr), owned_buffer_(std::make_unique<serialbuf>(port)), buffer_(owned_buffer_.get()) {
    rdbuf(buffer_);
}

host_stream::host_stream(serialbuf& buffer) : std::iostream(&buffer), buffer_(&buffer) {}

host_stream& host_stream::flush() {
    buffer_->pubsync();
    // Clears the stream's state flags, such as the end of file left by the previous reply's read.
    clear();
    return *this;
}

std::size_t host_stream::read(std::uint8_t* buffer, std::size_t maximum) {
    return read_frame(buffer, maximum, false);
}

std::size_t host_stream::read_cut(std::uint8_t* buffer, std::size_t maximum) {
    return read_frame(buffer, maximum, true);
}

std::size_t host_stream::read_frame(std::uint8_t* buffer, std::size_t maximum, bool longer_allowed) {
    // The reset makes receive_frame always read afresh from the port. read() throws when a
    // complete reply is longer than maximum or was truncated, while read_cut() takes at most
    // maximum bytes instead.
    buffer_->port().decoder().reset();
    std::size_t available = buffer_->receive_frame(maximum);
    const reply_decoder& decoder = buffer_->port().decoder();
    if (!longer_allowed && decoder.complete() && (decoder.size() > maximum || decoder.truncated())) {
        last_read_count_ = 0;
        throw serial_exception(serial_reply_too_long, 0,
                               "the reply is longer than the request allows (" +
                                   std::string(decoder.truncated() ? "more than " : "") +
                                   std::to_string(decoder.size()) + " bytes where at most " +
                                   std::to_string(maximum) + " can come)");
    }
    std::size_t count = std::min(maximum, available);
    if (count > 0) {
        buffer_->sgetn(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    }
    last_read_count_ = count;
    return count;
}

host_stream& host_stream::send(std::initializer_list<std::uint8_t> bytes) {
    return send(bytes.begin(), bytes.size());
}

host_stream& host_stream::send(const std::uint8_t* bytes, std::size_t count) {
    // Only fills the transmit area; nothing reaches the port until flush().
    std::ostream::write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    return *this;
}

} // namespace cldb
