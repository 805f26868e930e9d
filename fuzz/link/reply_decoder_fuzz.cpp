// The reply decoder on arbitrary line bytes: it never stores past its buffer, what it keeps is taken
// from the line in order, and a frame sent after the noise (data escaped as the board escapes it) comes
// back byte for byte.
#include "link/reply_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            std::abort();                                                                                    \
    } while (0)

namespace {

constexpr std::uint8_t escape = 0x1B;

// Whether `part` is `whole` with some bytes left out.
bool is_subsequence(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
    std::size_t next = 0;
    for (std::uint8_t byte : whole) {
        if (next < part.size() && part[next] == byte)
            ++next;
    }
    return next == part.size();
}

std::vector<std::uint8_t> reply_frame(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> framed{escape, 'R'};
    for (std::uint8_t byte : data) {
        framed.push_back(byte);
        if (byte == escape)
            framed.push_back(escape);
    }
    framed.insert(framed.end(), {escape, 'E'});
    return framed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::span<const std::uint8_t> input(bytes, size);

    // Noise: everything the decoder keeps comes from the line, in order, and fits its buffer.
    cldb::reply_decoder decoder;
    std::size_t fed = 0;
    for (std::uint8_t byte : input) {
        decoder.feed(byte);
        ++fed;
        FUZZ_CHECK(decoder.size() <= cldb::reply_decoder::capacity);
        FUZZ_CHECK(decoder.size() <= fed);
    }
    FUZZ_CHECK(is_subsequence({decoder.data(), decoder.size()}, input));
    FUZZ_CHECK(!(fed > cldb::reply_decoder::counter_limit) || decoder.overflow());

    // Round trip: after a reset, the input as the data of one well-formed frame decodes to itself,
    // and bytes after the frame's end leave it alone.
    decoder.reset();
    FUZZ_CHECK(decoder.size() == 0 && !decoder.complete() && !decoder.overflow());
    std::span<const std::uint8_t> data = input.first(std::min(input.size(), cldb::reply_decoder::capacity));
    for (std::uint8_t byte : reply_frame(data)) {
        FUZZ_CHECK(!decoder.complete());
        decoder.feed(byte);
    }
    FUZZ_CHECK(decoder.complete());
    FUZZ_CHECK(decoder.size() == data.size());
    FUZZ_CHECK(std::equal(data.begin(), data.end(), decoder.data()));
    for (std::uint8_t byte : input.subspan(data.size())) {
        if (byte == escape)
            break; // a new frame may start; the kept frame is only safe until then
        decoder.feed(byte);
    }
    FUZZ_CHECK(decoder.size() == data.size());
    return 0;
}
