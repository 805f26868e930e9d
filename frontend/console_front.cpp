#include "frontend/console_front.h"

#include "engine/batch.h"
#include "engine/cldbmain.h"
#include "link/qt_serial_backend.h"
#include "target/memory_map.h"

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

console_host::console_host(std::ostream& out, std::ostream& errors, std::unique_ptr<cldb::engine_clock> clock)
    : buffer_(std::make_unique<tracking_buffer>(out)), out_(buffer_.get()), errors_(errors),
      clock_(std::move(clock)) {}

console_host::~console_host() = default;

void console_host::show_message(const std::string& text) {
    errors_ << "nimbrel: " << text << std::endl;
}

std::unique_ptr<cldb::line_backend> console_host::open_line(const std::string& name) {
    return cldb::open_qt_serial_line(name);
}

bool console_host::at_line_start() const {
    return buffer_->at_line_start();
}

int run_console(const console_options& options, std::ostream& out, std::ostream& errors) {
    std::ifstream file;
    std::istream* input = &std::cin;
    if (!options.input_file.empty()) {
        file.open(options.input_file, std::ios::binary);
        if (!file) {
            errors << "nimbrel: cannot read " << options.input_file << "\n";
            return 1;
        }
        input = &file;
    }

    std::unique_ptr<cldb::engine_clock> clock;
    if (options.clock_factor != 1.0) {
        clock = std::make_unique<cldb::accelerated_engine_clock>(options.clock_factor);
    } else {
        clock = std::make_unique<cldb::steady_engine_clock>();
    }
    console_host host(out, errors, std::move(clock));
    auto record = std::make_unique<cldb::memory_map>("NIMBRELSHARED");
    {
        cldb::cldbmain engine(host);
        engine.start();
        std::string line;
        while (std::getline(*input, line)) {
            // Scripts written on other systems end lines with CR LF; a form feed only ends a batch.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            for (const auto& words : cldb::split_batch(line)) {
                cldb::cldbmain::post(&engine, words);
            }
        }
        while (!engine.wait_until_idle(std::chrono::seconds(1))) {
        }
        engine.quit();
    }
    if (!host.at_line_start()) {
        out << "\n";
    }
    out.flush();
    return 0;
}

} // namespace nimbrel
