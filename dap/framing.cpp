/*
 * Splits an incoming byte stream into protocol message bodies and frames outgoing ones. feed
 * appends to one buffer, and start_ marks the first unread byte. next finds the empty line that
 * ends a header block, gets the length from content_length, and keeps it in body_length_ until
 * that many bytes are held. A header it cannot use is skipped and handed back as a problem item,
 * so reading carries on. compact drops consumed bytes now and then, so the buffer does not grow
 * without end.
 */
#include "dap/framing.h"

#include <algorithm>
#include <cctype>

namespace q8dap {

namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The body length a header block announces, or the problem with it.
std::optional<std::size_t> content_length(std::string_view header, std::string& problem) {
    // Lines end at "\r\n"; the last one has none because the block passed in stops before the
    // empty line. An empty block ends with no Content-Length and is refused.
    std::optional<std::size_t> length;
    while (!header.empty()) {
        std::size_t end = header.find("\r\n");
        std::string_view line = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 2);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            problem = "a header line without a colon: \"" + std::string(line.substr(0, 80)) + "\"";
            return std::nullopt;
        }
        if (lower(trim(line.substr(0, colon))) != "content-length") {
            continue;
        }
        std::string_view value = trim(line.substr(colon + 1));
        // At most nine digits keeps std::stoul from overflowing: "12" gives 12, while "12a", "-1"
        // or an empty value is refused.
        if (value.empty() || value.size() > 9 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            problem = "Content-Length is not a whole number: \"" + std::string(value.substr(0, 40)) + "\"";
            return std::nullopt;
        }
        std::size_t number = std::stoul(std::string(value));
        if (number > message_reader::max_body_bytes) {
            problem = "Content-Length " + std::string(value) + " is larger than the 16 MB a message may have";
            return std::nullopt;
        }
        if (length && *length != number) {
            problem = "two different Content-Length headers";
            return std::nullopt;
        }
        length = number;
    }
    if (!length) {
        problem = "a header without Content-Length";
    }
    return length;
}

} // namespace

void message_reader::feed(std::string_view bytes) {
    buffer_.append(bytes);
}

void message_reader::compact() {
    // Erasing only once 64 KiB are consumed, or once everything is, avoids moving the buffer's
    // bytes after every message.
    if (start_ > 0 && (start_ >= 65536 || start_ == buffer_.size())) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
}

std::optional<framed_item> message_reader::next() {
    if (!body_length_) {
        std::size_t end = buffer_.find("\r\n\r\n", start_);
        if (end == std::string::npos) {
            // The empty line is four bytes, so its first three may already be held. With more than
            // 8192 bytes pending, keeping three never moves start_ backwards.
            if (pending() > max_header_bytes) {
                // Keep the last bytes: they may be the start of the empty line.
                start_ = buffer_.size() - 3;
                compact();
                return framed_item{true, "a header longer than 8192 bytes without its empty line"};
            }
            return std::nullopt;
        }
        std::string_view header(buffer_.data() + start_, end - start_);
        std::string problem;
        std::optional<std::size_t> length = content_length(header, problem);
        // start_ passes the empty line even for a bad header, so the next call resumes after it.
        start_ = end + 4;
        if (!length) {
            compact();
            return framed_item{true, problem};
        }
        body_length_ = length;
    }
    // Example: "Content-Length: 2\r\n\r\n{}" leaves start_ at 21 after the header. The body "{}"
    // is taken once two bytes are pending, which puts start_ at 23, the buffer's size, so compact
    // empties the buffer.
    if (pending() < *body_length_) {
        return std::nullopt;
    }
    framed_item item{false, buffer_.substr(start_, *body_length_)};
    start_ += *body_length_;
    body_length_.reset();
    compact();
    return item;
}

std::string frame(std::string_view body) {
    std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    framed.append(body);
    return framed;
}

} // namespace q8dap
