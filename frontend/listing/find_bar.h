// The bar at the foot of a listing (or the disassembly) for Ctrl+F Find and Ctrl+G Go to: a field,
// Enter to search or go, Escape or the x to close, and a short answer when nothing was found.
#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;

namespace nimbrel {

class find_bar : public QFrame {
public:
    enum class mode { find, go_to };

    explicit find_bar(QWidget* parent);

    // Shows the bar in that mode with the field focused and its text selected.
    void open(mode how);
    mode current_mode() const { return mode_; }
    QLineEdit* field() const { return field_; }
    // The answer beside the field ("not found"); empty clears it.
    void set_answer(const QString& text);
    QString answer() const;

    // Enter in the field (Shift+Enter: `backwards`); the bar stays open.
    std::function<void(mode, const QString& text, bool backwards)> on_submit;
    // The bar was closed (Escape or the x): the view takes the focus back.
    std::function<void()> on_close;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close_bar();

    mode mode_ = mode::find;
    QLabel* prompt_;
    QLineEdit* field_;
    QLabel* answer_;
};

} // namespace nimbrel
