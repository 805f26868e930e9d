#include "frontend/dialogs/exit_question.h"

#include "config/installation_settings.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbrel {

save_default_workspace_dialog::save_default_workspace_dialog(QWidget* parent) : QDialog(parent) {
    setObjectName("SaveDefaultWorkspace");
    setWindowTitle("Save Workspace");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel("The open windows, the program and the port belong to the default workspace, "
                            "which is never saved over.\nSave them as a workspace of your own, so that the "
                            "next start opens them as they are?",
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    remember_ = new QCheckBox("Remember my answer (Tools > Options asks again)", this);
    layout->addWidget(remember_);
    auto* buttons = new QDialogButtonBox(this);
    // Save is the dialog's OK: Enter saves, as the file chooser used to open at once.
    QPushButton* save = buttons->addButton(QDialogButtonBox::Ok);
    save->setText("Save...");
    QPushButton* discard = buttons->addButton(QDialogButtonBox::Discard);
    discard->setText("Don't Save");
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(save, &QPushButton::clicked, this, [this] {
        choice_ = exit_choice::save;
        accept();
    });
    connect(discard, &QPushButton::clicked, this, [this] {
        choice_ = exit_choice::discard;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        choice_ = exit_choice::cancel;
        reject();
    });
}

exit_choice ask_save_default_workspace(CNimbrelApp& app) {
    const std::string remembered = read_user_setting(default_workspace_on_exit_setting).value_or("ask");
    if (remembered == "save") {
        return exit_choice::save;
    }
    if (remembered == "discard") {
        return exit_choice::discard;
    }
    save_default_workspace_dialog dialog(app.main_frame());
    app.boxes().run_dialog(dialog);
    if (dialog.choice() != exit_choice::cancel && dialog.remember()->isChecked()) {
        write_user_setting(default_workspace_on_exit_setting,
                           dialog.choice() == exit_choice::save ? "save" : "discard");
    }
    return dialog.choice();
}

} // namespace nimbrel
