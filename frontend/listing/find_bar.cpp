#include "frontend/listing/find_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace nimbrel {

find_bar::find_bar(QWidget* parent)
    : QFrame(parent), prompt_(new QLabel(this)), field_(new QLineEdit(this)), answer_(new QLabel(this)) {
    setObjectName("FindBar");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    field_->setObjectName("FindField");
    answer_->setObjectName("FindAnswer");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 2, 2);
    row->addWidget(prompt_);
    row->addWidget(field_, 1);
    row->addWidget(answer_);
    auto* close = new QToolButton(this);
    close->setObjectName("CloseFind");
    close->setText("x");
    close->setToolTip("Close (Escape)");
    row->addWidget(close);
    connect(close, &QToolButton::clicked, this, [this] { close_bar(); });
    field_->installEventFilter(this);
    hide();
}

void find_bar::open(mode how) {
    mode_ = how;
    if (how == mode::find) {
        prompt_->setText("Find:");
        field_->setToolTip("Text to find in the lines (any case); Enter finds the next, Shift+Enter the "
                           "previous");
    } else {
        prompt_->setText("Go to address or label:");
        field_->setToolTip("An address (0x14, 14h, 20) or a label with an optional offset (loop+2)");
    }
    set_answer({});
    show();
    raise();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void find_bar::set_answer(const QString& text) {
    answer_->setText(text);
}

QString find_bar::answer() const {
    return answer_->text();
}

void find_bar::close_bar() {
    hide();
    if (on_close) {
        on_close();
    }
}

// Enter and Escape are the bar's own: they never reach the main window's accelerators.
bool find_bar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (event->type() == QEvent::ShortcutOverride) {
            if (enter || key->key() == Qt::Key_Escape) {
                event->accept();
                return true;
            }
            return false;
        }
        if (enter) {
            if (on_submit) {
                on_submit(mode_, field_->text(), (key->modifiers() & Qt::ShiftModifier) != 0);
            }
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close_bar();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace nimbrel
