/*
 * Runs a debugger session for the adapter, with a host that collects the engine's console output
 * in a locked buffer and its messages in a locked list. The adapter thread takes both after each
 * command. `run` and `connect` empty the buffer before calling the session, so what is taken
 * afterwards belongs to that call alone. The host uses an accelerated clock for any factor other
 * than 1.0 and opens lines through the caller's opener when one is given.
 */
#include "dap/engine_link.h"

#include "base/clock.h"

#include <ostream>
#include <streambuf>

namespace q8dap {

namespace {

// Keeps what the engine writes, for the adapter thread to take after each command.
class capture_buffer : public std::streambuf {
public:
    std::string take() {
        std::lock_guard lock(mutex_);
        std::string text;
        text.swap(text_);
        return text;
    }
    bool at_line_start() const {
        std::lock_guard lock(mutex_);
        // With the buffer just taken, `last_` still holds the final character written; it starts
        // as a newline, so a fresh buffer counts as at a line start.
        return text_.empty() ? last_ == '\n' : text_.back() == '\n';
    }

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            // An end-of-file argument writes nothing and is answered with a non-eof value, meaning
            // success.
            return traits_type::not_eof(character);
        }
        char byte = traits_type::to_char_type(character);
        // Single characters go through `xsputn`, so they take the same lock and the same size cap.
        xsputn(&byte, 1);
        return character;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard lock(mutex_);
        // A runaway command cannot fill memory: past 1 MB only the line ends are kept track of.
        if (text_.size() < (1u << 20)) {
            text_.append(text, static_cast<std::size_t>(count));
        }
        if (count > 0) {
            last_ = text[count - 1];
        }
        return count;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
    char last_ = '\n';
};

} // namespace

class engine_link::host : public cldb::engine_host {
public:
    // `buffer_` is declared before `out_`, so it exists before the stream is given its address.
    host(double clock_factor, line_opener open_line) : open_line_(std::move(open_line)), out_(&buffer_) {
        if (clock_factor != 1.0) {
            clock_ = std::make_unique<cldb::accelerated_engine_clock>(clock_factor);
        } else {
            clock_ = std::make_unique<cldb::steady_engine_clock>();
        }
    }

    std::ostream& console() override { return out_; }
    void show_message(const std::string& text) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(text);
    }
    cldb::engine_clock& clock() override { return *clock_; }
    bool console_at_line_start() const override { return buffer_.at_line_start(); }
    std::unique_ptr<cldb::line_backend> open_line(const std::string& name) override {
        // Without an opener the base host's `open_line` is used.
        return open_line_ ? open_line_(name) : engine_host::open_line(name);
    }

    std::string take_output() { return buffer_.take(); }
    std::vector<std::string> take_messages() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> taken;
        taken.swap(messages_);
        return taken;
    }

private:
    line_opener open_line_;
    capture_buffer buffer_;
    std::ostream out_;
    std::unique_ptr<cldb::engine_clock> clock_;
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

engine_link::engine_link(double clock_factor, line_opener open_line) {
    auto made = std::make_unique<host>(clock_factor, std::move(open_line));
    // The raw pointer is kept before ownership moves into the session, which keeps the host alive.
    host_ = made.get();
    session_ = std::make_unique<q8core::debugger_session>(std::move(made));
    session_->start();
}

engine_link::~engine_link() {
    // The engine thread ends while the host it writes to still exists.
    session_->quit();
    session_.reset();
}

std::string command_outcome::reason() const {
    // The message is preferred over the output, with trailing newlines and spaces trimmed: output
    // "stopped \n" with no message gives "stopped".
    std::string text = result.message.empty() ? output : result.message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

command_outcome engine_link::run(const cldb::word_list& words, std::chrono::milliseconds limit) {
    return run(q8core::ops::words(words), limit);
}

command_outcome engine_link::run(q8core::operation op, std::chrono::milliseconds limit) {
    command_outcome outcome;
    // Leftover output is dropped, so `output` below holds only this command's text.
    host_->take_output();
    outcome.result = session_->call(std::move(op), limit);
    // Only a timed_out result counts as unfinished; its message is cleared, so `reason()` falls
    // back to the output.
    outcome.finished = outcome.result.status != cldb::result_status::timed_out;
    if (!outcome.finished) {
        outcome.result.message.clear();
    }
    // A timed-out command also counts as failed, since its status is not ok.
    outcome.failed = !outcome.result.ok();
    outcome.output = host_->take_output();
    return outcome;
}

q8core::connection_outcome engine_link::connect(const std::string& port, const std::string& baud,
                                                q8core::bring_up depth) {
    host_->take_output();
    q8core::connection_outcome outcome = session_->connect({cldb::requests::connect(port, baud), depth});
    host_->take_output();
    return outcome;
}

std::vector<std::string> engine_link::take_messages() {
    return host_->take_messages();
}

} // namespace q8dap
