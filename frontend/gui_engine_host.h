// The engine's host inside the windowed debugger: console output, notifications and messages leave the
// engine as Qt signals, delivered queued and in order to the objects of the main window's thread.
#pragma once

#include "engine/engine_host.h"
#include "link/board_lines.h"

#include <QObject>
#include <QString>

#include <atomic>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>

namespace q8board {
class Board;
}

namespace nimbrel {

class gui_engine_host : public QObject, public cldb::engine_host, private cldb::trace_sink {
    Q_OBJECT
public:
    // `clock_factor` above 1 runs the engine's and the simulated board's clocks that much faster.
    explicit gui_engine_host(double clock_factor = 1.0);
    ~gui_engine_host() override;

    std::ostream& console() override { return console_; }
    void ready_for_input() override;
    void post_notification(int code) override { emit notification(code); }
    // A message while the connection sequence runs is its port's reason, which the Connect dialog
    // explains from the sequence's typed outcome: it goes out as connection_message. Any other message
    // waits for its command's typed result: one that lost the line gives the line's one notice.
    void show_message(const std::string& text) override;
    void command_finished(const cldb::command_result& result) override;
    // Set by the owner thread around the connection sequence; a new sequence brings a new line.
    void set_connecting(bool on);
    // Whether the connection sequence runs now (read by the window's status pane).
    bool connecting() const { return connecting_; }
    // Called on the engine thread once, as the first command loses the line (set before the engine
    // starts).
    void set_line_lost_handler(std::function<void()> handler) { line_lost_handler_ = std::move(handler); }
    cldb::engine_clock& clock() override { return *clock_; }
    std::unique_ptr<cldb::line_backend> open_line(const std::string& name) override;
    std::string maintenance_log_path() const override;
    cldb::trace_sink* serial_trace_sink() override { return this; }

    // Called on the engine's thread around every command; set before the engine starts.
    void set_ready_handler(std::function<void()> handler) { ready_handler_ = std::move(handler); }
    // The engine starts a command (engine thread, from the ready handler): a quiet command's output is
    // marked quiet for the Debug window; a typed one is first echoed as "> WORDS".
    void begin_command(bool quiet, const std::string& echo);
    // The command has ended: its output is handed over, its last line ended, so the next command's
    // output starts a line; output between commands is not quiet. A quiet command's output is held until
    // its end and then goes out as shown when its typed result was a fault.
    void end_command();
    // The memory image's observers are to be told (emitted from the owner thread).
    void post_image_changed() { emit image_changed(); }
    // The engine has run `finished` requests, all the owner had handed to it then (emitted from the
    // engine thread, after the last command's console output and notifications).
    void post_requests_done(std::uint64_t finished) { emit requests_done(finished); }
    double clock_factor() const { return clock_factor_; }
    // The simulated board behind "SIM", made on first use and kept, so a download survives reconnects.
    std::shared_ptr<q8board::Board> simulated_board() { return lines_.simulated_board(); }
    // Puts another board behind "SIM" (tests: a board with other options or faults).
    void set_simulated_board(std::shared_ptr<q8board::Board> board) {
        lines_.set_simulated_board(std::move(board));
    }

signals:
    void notification(int code);
    // Console output; `quiet` when it came from a request the window made for itself (a refresh, the
    // status poll) and that request's typed result was not a fault: the Debug window leaves it out.
    void console_text(const QString& text, bool quiet);
    // A command's own output starts (after its echo): the console text that follows, up to
    // command_output_ended, is that command's output.
    void command_output_started();
    // The command's output has all been handed over; `fault` when its typed result was not ok.
    void command_output_ended(bool fault);
    void message(const QString& text);
    // The line to the board was lost: the notice for the user, given once per line.
    void line_lost(const QString& notice);
    // One line of the serial trace ("debug serial"), for the Debug window.
    void trace_text(const QString& line);
    void connection_message(const QString& text);
    void image_changed();
    void requests_done(quint64 finished);

private:
    void trace_line(const std::string& line) override { emit trace_text(QString::fromStdString(line)); }

    // Collects console output and hands it over a line at a time (or at a flush).
    class console_buffer : public std::streambuf {
    public:
        explicit console_buffer(gui_engine_host& host) : host_(host) {}

    protected:
        int_type overflow(int_type character) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        friend class gui_engine_host;
        void hand_over_locked();
        // Hands over a quiet command's held output, shown when the command's result was a fault.
        void release_held_locked();
        gui_engine_host& host_;
        std::mutex mutex_;
        std::string pending_;
        bool quiet_ = false;
        // A quiet command's output until its end, and whether its result was a fault.
        std::string held_;
        bool fault_ = false;
        // The last text handed over did not end its line.
        bool line_open_ = false;
    };

    double clock_factor_;
    std::unique_ptr<cldb::engine_clock> clock_;
    std::function<void()> ready_handler_;
    std::atomic<bool> connecting_{false};
    std::function<void()> line_lost_handler_;
    // The running command's message, and whether this line's notice was given (the engine thread and
    // the owner's set_connecting).
    std::mutex notice_mutex_;
    std::string held_message_;
    bool line_notice_given_ = false;
    console_buffer buffer_;
    std::ostream console_;
    cldb::board_lines lines_;
};

} // namespace nimbrel
