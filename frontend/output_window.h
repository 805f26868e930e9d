// The output window: a dock at the bottom with the "Debug window" tab, which owns the engine's threads
// and shows the engine's console output, and the "Find" tab.
#pragma once

#include <QDockWidget>
#include <QPlainTextEdit>

class QTabWidget;

namespace nimbrel {

class emulatormodel;
class gui_engine_host;

// Creating it starts the engine owner thread; destroying it ends the threads (1000 ms, then 10 s).
class debug_window : public QPlainTextEdit {
    Q_OBJECT
public:
    debug_window(emulatormodel& model, gui_engine_host& host, QWidget* parent);
    ~debug_window() override;

    // Appends engine output as it comes, partial lines included.
    void append_output(const QString& text);

private:
    emulatormodel& model_;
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
