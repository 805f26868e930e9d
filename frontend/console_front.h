// `nimbrel --console`: the engine without windows, for scripts and tests. Each input line is one
// command; output is the engine's console output on standard output.
#pragma once

#include "engine/engine_host.h"
#include "link/board_lines.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace q8board {
class Board;
}

namespace nimbrel {

struct console_options {
    std::string input_file; // empty: standard input
    // Clock speed-up for the board's start-up waits (tests); 1 is real time.
    double clock_factor = 1.0;
    // The serial trace from the start (--trace): every frame on standard error; standard output stays
    // as without it.
    bool trace = false;
};

// How many commands the console reads ahead of the engine: input past them waits in the pipe, not in
// memory.
inline constexpr std::uint64_t console_read_ahead = 256;

// Runs the session; returns the process's exit status: 0 when every command happened, 1 when any
// command failed or did not happen, an expectation failed included (or the input could not be read).
// A session that checked expectations ends with a summary line counting them.
int run_console(const console_options& options, std::ostream& out, std::ostream& errors);
// The same over an input stream (tests).
int run_console(std::istream& input, double clock_factor, std::ostream& out, std::ostream& errors,
                bool trace = false);

// The host the console gives the engine: output to a stream, messages and the serial trace to the error
// stream.
class console_host : public cldb::engine_host, private cldb::trace_sink {
public:
    console_host(std::ostream& out, std::ostream& errors, double clock_factor, bool trace = false);
    ~console_host() override;

    std::ostream& console() override { return out_; }
    void show_message(const std::string& text) override;
    cldb::engine_clock& clock() override { return *clock_; }
    std::unique_ptr<cldb::line_backend> open_line(const std::string& name) override;
    std::string maintenance_log_path() const override;
    cldb::trace_sink* serial_trace_sink() override { return this; }
    int initial_trace_level() const override { return trace_ ? 2 : 0; }
    // Whether the last character written to the console was a line end (or nothing was written).
    bool at_line_start() const;
    bool console_at_line_start() const override { return at_line_start(); }
    // The simulated board behind the "SIM" port, made on first use and kept for the session.
    std::shared_ptr<q8board::Board> simulated_board() { return lines_.simulated_board(); }

private:
    void trace_line(const std::string& line) override;

    double clock_factor_ = 1.0;
    bool trace_ = false;
    cldb::board_lines lines_;
    class tracking_buffer;
    std::unique_ptr<tracking_buffer> buffer_;
    std::ostream out_;
    std::ostream& errors_;
    std::unique_ptr<cldb::engine_clock> clock_;
};

} // namespace nimbrel
