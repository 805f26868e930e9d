#include "frontend/console_front.h"
#include "frontend/maintenance_log_path.h"

#include "board/board.h"
#include "core/debugger_session.h"
#include "engine/batch.h"
#include "engine/memory_map.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <streambuf>

namespace nimbrel {

// Passes output through and remembers whether it ended a line, so the session can end cleanly.
class console_host::tracking_buffer : public std::streambuf {
public:
    explicit tracking_buffer(std::ostream& target) : target_(target) {}
    bool at_line_start() const {
        std::lock_guard lock(mutex_);
        return last_ == '\n';
    }

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        char byte = traits_type::to_char_type(character);
        return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (count > 0) {
            std::lock_guard lock(mutex_);
            last_ = text[count - 1];
        }
        target_.write(text, count);
        return target_ ? count : 0;
    }
    int sync() override {
        target_.flush();
        return target_ ? 0 : -1;
    }

private:
    std::ostream& target_;
    mutable std::mutex mutex_;
    char last_ = '\n';
};

console_host::console_host(std::ostream& out, std::ostream& errors, double clock_factor, bool trace)
    : clock_factor_(clock_factor), trace_(trace), lines_(clock_factor),
      buffer_(std::make_unique<tracking_buffer>(out)), out_(buffer_.get()), errors_(errors) {
    if (clock_factor_ != 1.0) {
        clock_ = std::make_unique<cldb::accelerated_engine_clock>(clock_factor_);
    } else {
        clock_ = std::make_unique<cldb::steady_engine_clock>();
    }
}

console_host::~console_host() = default;

void console_host::show_message(const std::string& text) {
    errors_ << "nimbrel: " << text << std::endl;
}

void console_host::trace_line(const std::string& line) {
    errors_ << line << "\n";
}

std::unique_ptr<cldb::line_backend> console_host::open_line(const std::string& name) {
    return lines_.open(name);
}

bool console_host::at_line_start() const {
    return buffer_->at_line_start();
}

namespace {

// The longest command line taken; a longer one is skipped with a word, so no input can exhaust memory.
constexpr std::size_t longest_command_line = 64 * 1024;

enum class line_read { line, too_long, not_text, end };

// One line without its line end, at most `limit` characters; the rest of a longer line is skipped. A NUL
// byte is never in a file of commands: the input is no text (a device such as /dev/zero, a binary).
line_read read_command_line(std::istream& input, std::string& line, std::size_t limit) {
    line.clear();
    std::streambuf* buffer = input.rdbuf();
    bool too_long = false;
    for (;;) {
        const std::streambuf::int_type next = buffer->sbumpc();
        if (std::streambuf::traits_type::eq_int_type(next, std::streambuf::traits_type::eof())) {
            input.setstate(std::ios::eofbit);
            return too_long ? line_read::too_long : line.empty() ? line_read::end : line_read::line;
        }
        const char character = std::streambuf::traits_type::to_char_type(next);
        if (character == '\n') {
            return too_long ? line_read::too_long : line_read::line;
        }
        if (character == '\0') {
            return line_read::not_text;
        }
        if (line.size() < limit) {
            line += character;
        } else {
            too_long = true;
            line.clear();
            limit = 0;
        }
    }
}

} // namespace

int run_console(const console_options& options, std::ostream& out, std::ostream& errors) {
    if (options.input_file.empty()) {
        return run_console(std::cin, options.clock_factor, out, errors, options.trace);
    }
    // A pipe or a terminal may carry commands; a folder cannot, and opening it "works".
    std::error_code error;
    if (std::filesystem::is_directory(options.input_file, error)) {
        errors << "nimbrel: cannot read " << options.input_file << ": it is a folder\n";
        return 1;
    }
    std::ifstream file(options.input_file, std::ios::binary);
    if (!file) {
        errors << "nimbrel: cannot read " << options.input_file << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return run_console(file, options.clock_factor, out, errors, options.trace);
}

int run_console(std::istream& input, double clock_factor, std::ostream& out, std::ostream& errors,
                bool trace) {
    auto owned_host = std::make_unique<console_host>(out, errors, clock_factor, trace);
    console_host& host = *owned_host;
    q8core::debugger_session session(std::move(owned_host));
    std::uint64_t failed = 0;
    std::uint64_t input_failures = 0; // lines that could not be taken as commands
    {
        session.start();
        std::string line;
        std::size_t line_number = 0;
        for (line_read read;
             (read = read_command_line(input, line, longest_command_line)) != line_read::end;) {
            ++line_number;
            if (read == line_read::not_text) {
                errors << "nimbrel: line " << line_number << " holds a NUL byte: the input is not text; "
                       << "the rest is not read\n";
                ++input_failures;
                break;
            }
            if (read == line_read::too_long) {
                errors << "nimbrel: line " << line_number << " is longer than " << longest_command_line
                       << " characters; skipped\n";
                ++input_failures;
                continue;
            }
            // Scripts written on other systems end lines with CR LF; a form feed only ends a batch.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            for (const auto& words : cldb::split_batch(line)) {
                while (!session.wait_for_room(console_read_ahead, std::chrono::seconds(1))) {
                }
                if (words[0] == "connect") {
                    // Like the window, the console lets a new connection's board finish its start-up
                    // before the next command: it answers only once its ring indicator is over.
                    session.connect({words, q8core::bring_up::open_only});
                } else {
                    session.post(q8core::ops::words(words));
                }
            }
        }
        while (!session.wait_until_idle(std::chrono::seconds(1))) {
        }
        session.quit();
        failed = session.failed_commands();
    }
    const cldb::memory_map& record = session.record();
    if (!host.at_line_start()) {
        out << "\n";
    }
    // A session that checked expectations ends with their count, so a CI log shows the verdict last.
    const std::uint64_t passed = record.debug().expectations_passed();
    const std::uint64_t failed_expectations = record.debug().expectations_failed();
    if (passed + failed_expectations > 0) {
        out << "summary: " << passed + failed_expectations << " expectations, " << passed << " passed, "
            << failed_expectations << " failed";
        if (failed > failed_expectations) {
            out << "; " << failed - failed_expectations << " other commands failed";
        }
        out << "\n";
    }
    out.flush();
    return failed == 0 && input_failures == 0 && !input.bad() ? 0 : 1;
}

std::string console_host::maintenance_log_path() const {
    return nimbrel::maintenance_log_path();
}

} // namespace nimbrel
