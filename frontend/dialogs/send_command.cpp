#include "frontend/dialogs/send_command.h"

#include "commands/command_groups.h"
#include "config/errorclass.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace nimbrel {

namespace {

// The engine's command words, for completing the first word typed.
QStringList command_words() {
    QStringList words;
    const cldb::command_table table = cldb::make_command_table();
    for (const auto& [name, command] : table.commands()) {
        words << QString::fromStdString(name);
    }
    return words;
}

} // namespace

SendCommand::SendCommand(emulatormodel& model, message_boxes& boxes, QWidget* parent)
    : QDialog(parent), model_(model), boxes_(boxes) {
    setObjectName("SendCommand");
    setWindowTitle("Command dialog");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enter command to send to emulator", this));
    command_ = new QComboBox(this);
    command_->setEditable(true);
    command_->setInsertPolicy(QComboBox::NoInsert);
    // Up and Down walk the history (the combo box's items); typing a command word offers its completions.
    auto* completer = new QCompleter(command_words(), command_);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    command_->setCompleter(completer);
    command_->setToolTip("One command or several lines of commands; Up and Down recall earlier ones");
    layout->addWidget(command_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    do_it_ = buttons->addButton("Do it", QDialogButtonBox::ActionRole);
    for (QAbstractButton* button : buttons->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            push->setAutoDefault(false);
        }
    }
    do_it_->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(do_it_, &QPushButton::clicked, this, [this] { do_it(); });
}

void SendCommand::prepare() {
    command_->clear();
    for (const std::string& entry : history_) {
        command_->addItem(QString::fromStdString(entry));
    }
    command_->setEditText(history_.empty() ? QString() : QString::fromStdString(history_.front()));
    command_->setFocus();
    command_->lineEdit()->selectAll();
}

void SendCommand::do_it() {
    QString text = command_->currentText();
    if (text.isEmpty()) {
        return;
    }
    history_.insert(history_.begin(), text.toStdString());
    command_->insertItem(0, text);
    command_->setCurrentIndex(0);
    command_->setEditText(text);
    // The next command is typed at once: the field keeps the focus, its text selected to be replaced.
    command_->setFocus();
    command_->lineEdit()->selectAll();
    try {
        model_.send_batch(text.toStdString());
    } catch (const Errorclass& error) {
        report_error(boxes_, error);
    }
}

void run_send_command(CNimbrelApp& app) {
    CMainFrame* frame = app.main_frame();
    if (!frame) {
        return;
    }
    auto* dialog = frame->findChild<SendCommand*>("SendCommand", Qt::FindDirectChildrenOnly);
    if (!dialog) {
        dialog = new SendCommand(app.model(), app.boxes(), frame);
    }
    dialog->prepare();
    app.boxes().run_dialog(*dialog);
}

} // namespace nimbrel
