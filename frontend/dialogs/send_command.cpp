#include "frontend/dialogs/send_command.h"

#include "config/errorclass.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbrel {

SendCommand::SendCommand(emulatormodel& model, message_boxes& boxes, QWidget* parent)
    : QDialog(parent), model_(model), boxes_(boxes) {
    setObjectName("SendCommand");
    setWindowTitle("Command dialog");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enter command to send to emulator", this));
    command_ = new QComboBox(this);
    command_->setEditable(true);
    command_->setInsertPolicy(QComboBox::NoInsert);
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
}

void SendCommand::do_it() {
    QString text = command_->currentText();
    if (text.isEmpty()) {
        return;
    }
    history_.insert(history_.begin(), text.toStdString());
    command_->insertItem(0, text);
    command_->setEditText(text);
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
