// The engine's result stream: an output stream that discards everything written to it.
#pragma once

#include <ostream>
#include <streambuf>

namespace cldb {

class nullstream : public std::ostream {
public:
    nullstream() : std::ostream(&discard_) {}

private:
    class discarding_buffer : public std::streambuf {
    protected:
        int_type overflow(int_type character) override { return traits_type::not_eof(character); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };
    discarding_buffer discard_;
};

} // namespace cldb
