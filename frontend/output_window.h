// The output window: a dock at the bottom with the "Debug window" tab, which owns the engine's threads
// and shows the engine's console output, and the "Find" tab.
#pragma once

#include "frontend/listing/parsers.h"
#include "frontend/listing/text_area.h"
#include "frontend/listing/textbuffer.h"

#include <QDockWidget>
#include <QPlainTextEdit>

#include <string_view>
#include <vector>

class QTabWidget;

namespace nimbrel {

class emulatormodel;
class gui_engine_host;

// The engine console: a text area over its own plain-text buffer. Creating it starts the engine owner
// thread; destroying it ends the threads (1000 ms, then 10 s). It shows the user's typed commands with
// their output and the faults the engine reports; the window's own refreshes and the status poll stay
// out of it.
class debug_window : public TextEdit::text_area {
    Q_OBJECT
public:
    debug_window(emulatormodel& model, gui_engine_host& host, QWidget* parent);
    ~debug_window() override;

    // Appends engine output as it comes: a partial line is continued by the next output.
    void append_output(const QString& text);
    // Output of a request: shown, unless quiet (the window's own request, whose typed result was no
    // fault).
    void append_engine_output(const QString& text, bool quiet);
    // One line of the serial trace ("debug serial").
    void append_trace(const QString& line);
    // The kept lines joined by line ends.
    QString toPlainText() const;
    // Whether the kept line at `index` is drawn as a fault (output of a command whose result failed).
    bool shows_fault(int index) const;

private:
    // Adds text and notes the lines it made or continued as the running command's output.
    void append_command_output(const QString& text);
    void command_output_started() { command_lines_.clear(); }
    // A failed command's output lines are drawn in the fault style, decided by its typed result alone.
    void command_output_ended(bool fault);

    emulatormodel& model_;
    TextEdit::DefaultParser parser_;
    TextEdit::Textbuffer console_;
    bool line_open_ = false;
    // The running command's output lines, counted from the first line the window ever kept (old lines
    // leave the front while a long command still prints).
    std::vector<long long> command_lines_;
    long long removed_lines_ = 0;
};

class output_window : public QDockWidget {
    Q_OBJECT
public:
    output_window(emulatormodel& model, gui_engine_host& host, QWidget* parent);

    debug_window* debug() const { return debug_; }
    QPlainTextEdit* find() const { return find_; }
    QTabWidget* tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
    debug_window* debug_;
    QPlainTextEdit* find_;
};

} // namespace nimbrel
