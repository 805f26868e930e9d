#include "frontend/output_window.h"

#include "frontend/emulatormodel.h"
#include "frontend/gui_engine_host.h"

#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>

namespace nimbrel {

namespace {

// The debug window keeps the last lines only, so a long session does not grow without bound.
constexpr int kept_lines = 5000;

} // namespace

debug_window::debug_window(emulatormodel& model, gui_engine_host& host, QWidget* parent)
    : text_area(parent), model_(model) {
    setObjectName("DebugCommunicationsWindow");
    console_.set_parser(&parser_);
    set_buffer(&console_);
    connect(&host, &gui_engine_host::console_text, this, &debug_window::append_engine_output);
    connect(&host, &gui_engine_host::trace_text, this, &debug_window::append_trace);
    connect(&host, &gui_engine_host::command_output_started, this, &debug_window::command_output_started);
    connect(&host, &gui_engine_host::command_output_ended, this, &debug_window::command_output_ended);
    model_.start_engine(host);
}

debug_window::~debug_window() {
    model_.stop_engine(std::chrono::milliseconds(1000));
    set_buffer(nullptr);
}

void debug_window::append_output(const QString& text) {
    QScrollBar* bar = verticalScrollBar();
    bool at_end = bar->value() == bar->maximum();
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', "");
    // Control characters (an escape sequence a board sent, a bell) are shown as \xNN, never obeyed.
    QByteArray shown;
    shown.reserve(bytes.size());
    for (char byte : bytes) {
        auto code = static_cast<unsigned char>(byte);
        if ((code < 0x20 && byte != '\n' && byte != '\t') || code == 0x7F) {
            shown += QByteArray("\\x") + QByteArray::number(code, 16).rightJustified(2, '0');
        } else {
            shown += byte;
        }
    }
    bytes = shown;
    std::string_view rest(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view piece = rest.substr(0, end);
        if (line_open_ && console_.line_count() > 0) {
            int last = console_.line_count() - 1;
            console_.replace_line(last, console_.line_text(last) + std::string(piece));
        } else {
            console_.insert_line(piece, -1, false);
        }
        line_open_ = end == std::string_view::npos;
        rest = line_open_ ? std::string_view() : rest.substr(end + 1);
    }
    // Scrolled up, the lines the user reads stay in view while old lines leave the front: the text area
    // moves its scroll position by the lines removed above it.
    if (console_.line_count() > kept_lines) {
        int dropped = console_.line_count() - kept_lines;
        console_.remove_front(dropped);
        removed_lines_ += dropped;
    }
    ensure_layout();
    if (at_end) {
        bar->setValue(bar->maximum());
    }
}

void debug_window::append_trace(const QString& line) {
    // A trace line is a line of its own, even beside a result line still open.
    append_output((line_open_ ? "\n" : "") + line + '\n');
}

void debug_window::append_engine_output(const QString& text, bool quiet) {
    // Quiet output is a request the window made for itself that succeeded; the host marks a failed
    // one's output as shown, by its typed result.
    if (!quiet) {
        append_command_output(text);
    }
}

void debug_window::append_command_output(const QString& text) {
    // The line an open line continues is already noted.
    long long first = removed_lines_ + console_.line_count() - (line_open_ ? 1 : 0);
    append_output(text);
    long long end = removed_lines_ + console_.line_count();
    for (long long line = first; line < end; ++line) {
        if (command_lines_.empty() || command_lines_.back() < line) {
            command_lines_.push_back(line);
        }
    }
}

void debug_window::command_output_ended(bool fault) {
    if (fault) {
        for (long long line : command_lines_) {
            console_.set_line_style(static_cast<int>(line - removed_lines_), TextEdit::fault_style);
        }
    }
    command_lines_.clear();
}

bool debug_window::shows_fault(int index) const {
    if (index < 0 || index >= console_.line_count()) {
        return false;
    }
    for (const TextEdit::GText& segment : console_.line(index).segments()) {
        if (const auto* run = std::get_if<TextEdit::Text>(&segment);
            run && run->style == TextEdit::fault_style) {
            return true;
        }
    }
    return false;
}

QString debug_window::toPlainText() const {
    QString text;
    for (int index = 0; index < console_.line_count(); ++index) {
        if (index > 0) {
            text += '\n';
        }
        text += QString::fromStdString(console_.line_text(index));
    }
    return text;
}

output_window::output_window(emulatormodel& model, gui_engine_host& host, QWidget* parent)
    : QDockWidget("Output Window", parent), tabs_(new QTabWidget(this)) {
    setObjectName("OutputWindow");
    debug_ = new debug_window(model, host, tabs_);
    find_ = new QPlainTextEdit(tabs_);
    find_->setObjectName("FindWindow");
    find_->setReadOnly(true);
    tabs_->addTab(debug_, "Debug window");
    tabs_->addTab(find_, "Find");
    tabs_->setTabPosition(QTabWidget::South);
    setWidget(tabs_);
}

} // namespace nimbrel
