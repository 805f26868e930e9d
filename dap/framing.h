// The protocol's message framing: a header block ("Content-Length: N", other headers ignored) ended by an
// empty line, then N bytes of JSON. The reader takes bytes in any pieces and hands back whole bodies, or
// a problem for a header it cannot use, after which it carries on with the next header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace q8dap {

// One item the reader found: a message body, or why a header was dropped.
struct framed_item {
    bool is_problem = false;
    std::string text; // the body, or the problem
};

class message_reader {
public:
    // A header block longer than this without its empty line is dropped; a body longer than the limit
    // is refused (its bytes are then read as the next header and dropped as well).
    static constexpr std::size_t max_header_bytes = 8192;
    static constexpr std::size_t max_body_bytes = 16u << 20;

    void feed(std::string_view bytes);
    // The next whole item, or nothing until more bytes come.
    std::optional<framed_item> next();
    // Bytes held that do not yet form an item.
    std::size_t pending() const { return buffer_.size() - start_; }

private:
    void compact();

    std::string buffer_;
    std::size_t start_ = 0;
    // The body length of the header already read, while its body is still coming.
    std::optional<std::size_t> body_length_;
};

// A body with its header, ready for the wire.
std::string frame(std::string_view body);

} // namespace q8dap
