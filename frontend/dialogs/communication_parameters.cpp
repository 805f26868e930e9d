/*
 * Lets the user edit the workspace's serial port in a modal dialog. The constructor fills an
 * editable combo box from the communication model. `store` copies the box's text back into the
 * model. The caller builds the dialog, runs it, and calls `store` only once the run is accepted.
 */
#include "frontend/dialogs/communication_parameters.h"

#include "config/workspace_model.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace nimbrel {

communication_parameters_dialog::communication_parameters_dialog(const communication_model& communication,
                                                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName("communication_parameters");
    setWindowTitle("Communication Parameters");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Serial Communications Port", this));
    port_ = new QComboBox(this);
    port_->setEditable(true);
    port_->addItems({"COM1", "COM2", "COM3", "COM4"});
    // The edit text starts as the stored port, which need not be one of the four listed names; an
    // empty stored port leaves the field empty.
    port_->setEditText(QString::fromStdString(communication.comm_port));
    layout->addWidget(port_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void communication_parameters_dialog::store(communication_model& communication) const {
    // Whatever is in the edit field is taken as typed, with no check that it names a real port.
    communication.comm_port = port_->currentText().toStdString();
}

void run_communication_parameters(CNimbrelApp& app) {
    communication_parameters_dialog dialog(app.workspace().communication(), app.main_frame());
    // On Cancel `store` never runs, so the workspace keeps its old port.
    if (app.boxes().run_dialog(dialog) == QDialog::Accepted) {
        dialog.store(app.workspace().communication());
    }
}

} // namespace nimbrel
