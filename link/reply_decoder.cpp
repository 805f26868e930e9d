/*
 * Decodes reply frames one byte at a time: feed tracks whether an ESC was just seen and whether a
 * frame has begun, and store appends data bytes. Only reset clears the count, the completion flag
 * and the received total, so it must run before each exchange.
 */
#include "link/reply_decoder.h"

#include "wire/frame.h"

namespace cldb {

namespace {
using wire::end_marker;
using wire::escape;
using wire::reply_marker;
} // namespace

void reply_decoder::reset() {
    count_ = 0;
    escape_pending_ = false;
    inside_frame_ = false;
    frame_complete_ = false;
    overflow_ = false;
    truncated_ = false;
    received_ = 0;
}

void reply_decoder::store(std::uint8_t byte) {
    // At capacity (1980) further data bytes are dropped and count_ stays at 1980; both flags
    // record the loss.
    if (count_ >= capacity) {
        overflow_ = true;
        truncated_ = true;
        return;
    }
    buffer_[count_++] = byte;
}

void reply_decoder::feed(std::uint8_t byte) {
    // Counts every byte fed, markers and bytes outside a frame included.
    if (++received_ > counter_limit) {
        overflow_ = true;
    }
    switch (byte) {
    case escape:
        // Inside a frame ESC ESC is one data byte 0x1B. Outside one, a second ESC just keeps the
        // escape pending.
        if (inside_frame_ && escape_pending_) {
            store(escape);
            escape_pending_ = false;
        } else {
            escape_pending_ = true;
        }
        break;
    case end_marker:
        // ESC E ends the frame; an E without ESC inside a frame is data.
        if (inside_frame_ && escape_pending_) {
            frame_complete_ = true;
            // The frame is over: later bytes wait for the next exchange.
            inside_frame_ = false;
        } else if (inside_frame_) {
            store(end_marker);
        }
        escape_pending_ = false;
        break;
    case reply_marker:
        if (inside_frame_) {
            store(reply_marker);
        } else if (escape_pending_) {
            inside_frame_ = true;
        }
        escape_pending_ = false;
        break;
    default:
        if (inside_frame_) {
            store(byte);
        }
        escape_pending_ = false;
        break;
    }
}

} // namespace cldb
