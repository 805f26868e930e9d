/*
 * Carries the engine's output to the window as Qt signals. Console text collects in console_buffer
 * and goes out as console_text whenever the pending text holds a line end, at a flush, or at a
 * command boundary. Each command is bracketed by begin_command and end_command: begin flushes
 * earlier output, echoes typed words and sets the quiet flag, and end closes an open line and
 * releases held quiet output. Messages wait under notice_mutex_ until command_finished decides
 * from the typed result whether they are an ordinary message or the line's single loss notice. The
 * fault flag that marks held output as shown is set by command_finished, so that call has to come
 * before end_command.
 */
#include "frontend/gui_engine_host.h"
#include "frontend/maintenance_log_path.h"

#include <utility>

namespace nimbrel {

// A factor of zero or below becomes 1.0, and any other value than exactly 1.0 picks the
// accelerated clock. clock_factor_ is declared before lines_, so it is already clamped when lines_
// is built from it.
gui_engine_host::gui_engine_host(double clock_factor)
    : clock_factor_(clock_factor > 0 ? clock_factor : 1.0), buffer_(*this), console_(&buffer_),
      lines_(clock_factor_) {
    if (clock_factor_ != 1.0) {
        clock_ = std::make_unique<cldb::accelerated_engine_clock>(clock_factor_);
    } else {
        clock_ = std::make_unique<cldb::steady_engine_clock>();
    }
}

gui_engine_host::~gui_engine_host() = default;

void gui_engine_host::ready_for_input() {
    if (ready_handler_) {
        ready_handler_();
    }
}

void gui_engine_host::show_message(const std::string& text) {
    if (connecting_) {
        emit connection_message(QString::fromStdString(text));
        return;
    }
    std::lock_guard lock(notice_mutex_);
    // Once this line's notice was given, further messages for it are dropped rather than held.
    if (!line_notice_given_) {
        // A dead line fails every request the same way: only the first says so.
        held_message_ += (held_message_.empty() ? "" : "\n") + text;
    }
}

void gui_engine_host::set_connecting(bool on) {
    connecting_ = on;
    if (on) {
        std::lock_guard lock(notice_mutex_);
        // A new sequence may open a new line, so that line can report its own loss once.
        line_notice_given_ = false;
        held_message_.clear();
    }
}

void gui_engine_host::command_finished(const cldb::command_result& result) {
    // Failures during the connection sequence never count as a lost line.
    const bool lost = result.status == cldb::result_status::line_lost && !connecting_;
    std::string held;
    bool again = false;
    {
        std::lock_guard lock(notice_mutex_);
        // The held message is taken out in every case, so a repeated loss drops it along with its
        // signal.
        held = std::exchange(held_message_, {});
        again = lost && line_notice_given_;
        line_notice_given_ = line_notice_given_ || lost;
    }
    {
        // The requests queued behind the one that lost the line fail the same way: the window's own
        // stay quiet in the Debug window after the first.
        std::lock_guard lock(buffer_.mutex_);
        // A repeated loss is not marked as a fault, so its held quiet output stays out of the
        // Debug window.
        buffer_.fault_ = !result.ok() && !again;
    }
    if (again) {
        return;
    }
    if (!lost) {
        if (!held.empty()) {
            emit message(QString::fromStdString(held));
        }
        return;
    }
    if (line_lost_handler_) {
        line_lost_handler_();
    }
    // A read that found the line gone has no message of the link's own: the result says why.
    emit line_lost(QString::fromStdString(held.empty() ? result.message : held));
}

void gui_engine_host::begin_command(bool quiet, const std::string& echo) {
    std::lock_guard lock(buffer_.mutex_);
    // Output from before this command goes out under the previous quiet state, and the echo is
    // never quiet.
    buffer_.hand_over_locked();
    buffer_.release_held_locked();
    buffer_.quiet_ = false;
    buffer_.fault_ = false;
    if (!echo.empty()) {
        buffer_.pending_ = "> " + echo + "\n";
        buffer_.hand_over_locked();
    }
    buffer_.quiet_ = quiet;
    emit command_output_started();
}

void gui_engine_host::end_command() {
    std::lock_guard lock(buffer_.mutex_);
    buffer_.hand_over_locked();
    if (buffer_.line_open_) {
        // Ended as the output it ends: quiet or shown.
        buffer_.pending_ = "\n";
        // The closing line end goes through the same quiet or shown path as the output it ends.
        buffer_.hand_over_locked();
    }
    buffer_.release_held_locked();
    emit command_output_ended(buffer_.fault_);
    buffer_.quiet_ = false;
    buffer_.fault_ = false;
}

std::unique_ptr<cldb::line_backend> gui_engine_host::open_line(const std::string& name) {
    return lines_.open(name);
}

gui_engine_host::console_buffer::int_type gui_engine_host::console_buffer::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        // Returns not_eof to report success for an EOF argument.
        return traits_type::not_eof(character);
    }
    char byte = traits_type::to_char_type(character);
    // Single characters go through xsputn so they take the same lock and line-end check.
    xsputn(&byte, 1);
    return character;
}

std::streamsize gui_engine_host::console_buffer::xsputn(const char* text, std::streamsize count) {
    std::lock_guard lock(mutex_);
    pending_.append(text, static_cast<std::size_t>(count));
    // Any line end hands over all pending text, including a partial line after the last line end,
    // which leaves line_open_ set.
    if (pending_.find('\n') != std::string::npos) {
        hand_over_locked();
    }
    return count;
}

int gui_engine_host::console_buffer::sync() {
    std::lock_guard lock(mutex_);
    hand_over_locked();
    return 0;
}

void gui_engine_host::console_buffer::hand_over_locked() {
    if (pending_.empty()) {
        return;
    }
    // This is decided from the last byte handed over, so end_command knows whether the next
    // command must start on a new line.
    line_open_ = pending_.back() != '\n';
    if (quiet_) {
        held_ += pending_;
    } else {
        // Latin-1 maps each byte to one character, so no byte is lost or merged.
        emit host_.console_text(QString::fromLatin1(pending_.data(), static_cast<qsizetype>(pending_.size())),
                                false);
    }
    pending_.clear();
}

void gui_engine_host::console_buffer::release_held_locked() {
    if (held_.empty()) {
        return;
    }
    // The held output counts as quiet only when the command's result was not a fault.
    emit host_.console_text(QString::fromLatin1(held_.data(), static_cast<qsizetype>(held_.size())), !fault_);
    held_.clear();
}

std::string gui_engine_host::maintenance_log_path() const {
    return nimbrel::maintenance_log_path();
}

} // namespace nimbrel
