#include "frontend/output_window.h"

#include "frontend/emulatormodel.h"
#include "frontend/gui_engine_host.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>

namespace nimbrel {

namespace {

// The debug window keeps the last lines only, so a long session does not grow without bound.
constexpr int kept_lines = 5000;

} // namespace

debug_window::debug_window(emulatormodel& model, gui_engine_host& host, QWidget* parent)
    : QPlainTextEdit(parent), model_(model) {
    setObjectName("DebugCommunicationsWindow");
    setReadOnly(true);
    setMaximumBlockCount(kept_lines);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    connect(&host, &gui_engine_host::console_text, this, &debug_window::append_output);
    model_.start_engine(host);
}

debug_window::~debug_window() {
    model_.stop_engine(std::chrono::milliseconds(1000));
}

void debug_window::append_output(const QString& text) {
    QScrollBar* bar = verticalScrollBar();
    bool at_end = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (at_end) {
        bar->setValue(bar->maximum());
    }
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
