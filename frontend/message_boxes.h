// Every message box of the windowed debugger goes through this interface, so tests can answer and
// record them instead of a person; the program uses the Qt implementation.
#pragma once

#include <optional>
#include <string>

class Errorclass;
class QDialog;
class QWidget;

namespace nimbrel {

enum class message_icon { information, exclamation, stop };

class message_boxes {
public:
    virtual ~message_boxes() = default;
    // Shows the text and returns when the user has closed the box.
    virtual void show(message_icon icon, const std::string& caption, const std::string& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask_yes_no(const std::string& caption, const std::string& question) = 0;
    // A file dialog (`filter` in Qt's "Name (*.ext);;..." form); nothing when the user cancels.
    virtual std::optional<std::string> ask_file(const std::string& caption, const std::string& filter,
                                                bool for_saving) = 0;
    // A file to open, the chooser starting in `folder`; by default the plain ask_file, so that answers
    // given there answer this too.
    virtual std::optional<std::string> ask_file_in(const std::string& caption, const std::string& filter,
                                                   const std::string& folder);
    // Runs one of the program's dialogs modally and returns its result (QDialog::Accepted or Rejected);
    // tests answer the dialogs here as they answer the message boxes.
    virtual int run_dialog(QDialog& dialog);
    // Shows one of the program's dialogs without blocking the window (the caller follows it through
    // its signals); tests see it opened here.
    virtual void open_dialog(QDialog& dialog);
};

// Modal QMessageBox boxes over the given parent (may be null).
class qt_message_boxes : public message_boxes {
public:
    explicit qt_message_boxes(QWidget* parent = nullptr) : parent_(parent) {}
    void set_parent(QWidget* parent) { parent_ = parent; }
    void show(message_icon icon, const std::string& caption, const std::string& text) override;
    bool ask_yes_no(const std::string& caption, const std::string& question) override;
    std::optional<std::string> ask_file(const std::string& caption, const std::string& filter,
                                        bool for_saving) override;
    std::optional<std::string> ask_file_in(const std::string& caption, const std::string& filter,
                                           const std::string& folder) override;

private:
    QWidget* parent_;
};

// The report of an Errorclass: its text under an exclamation icon.
void report_error(message_boxes& boxes, const Errorclass& error);

} // namespace nimbrel
