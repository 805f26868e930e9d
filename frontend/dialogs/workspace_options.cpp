#include "frontend/dialogs/workspace_options.h"

#include "config/installation_settings.h"
#include "frontend/dialogs/exit_question.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace nimbrel {

namespace {

bool begins_with_t(const char* name) {
    auto value = read_user_setting(name);
    return value && value->starts_with('t');
}

} // namespace

configureworkspaceoptions::configureworkspaceoptions(QWidget* parent) : QDialog(parent) {
    setObjectName("configureworkspaceoptions");
    setWindowTitle("Workspace Options");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Workspace startup options", this);
    auto* boxes = new QVBoxLayout(group);
    connect_on_start_ = new QCheckBox("Connect on start", group);
    load_last_workspace_ = new QCheckBox("Load Last Workspace", group);
    boxes->addWidget(connect_on_start_);
    download_on_connect_ = new QCheckBox("Offer the workspace's program for download on connect", group);
    boxes->addWidget(load_last_workspace_);
    boxes->addWidget(download_on_connect_);
    ask_on_exit_ = new QCheckBox("Ask to save the default workspace's windows on exit", group);
    boxes->addWidget(ask_on_exit_);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    read_settings();
}

void configureworkspaceoptions::read_settings() {
    connect_on_start_->setChecked(begins_with_t(connect_on_start_setting));
    load_last_workspace_->setChecked(begins_with_t(load_last_workspace_setting));
    download_on_connect_->setChecked(begins_with_t(download_on_connect_setting));
    const std::string on_exit = read_user_setting(default_workspace_on_exit_setting).value_or("ask");
    ask_on_exit_->setChecked(on_exit != "save" && on_exit != "discard");
}

void configureworkspaceoptions::write_settings() const {
    write_user_setting(connect_on_start_setting, connect_on_start_->isChecked() ? "t" : "f");
    write_user_setting(load_last_workspace_setting, load_last_workspace_->isChecked() ? "t" : "f");
    write_user_setting(download_on_connect_setting, download_on_connect_->isChecked() ? "t" : "f");
    // Not asking keeps a remembered answer; without one it means not saving.
    const std::string on_exit = read_user_setting(default_workspace_on_exit_setting).value_or("ask");
    if (ask_on_exit_->isChecked()) {
        write_user_setting(default_workspace_on_exit_setting, "ask");
    } else if (on_exit != "save" && on_exit != "discard") {
        write_user_setting(default_workspace_on_exit_setting, "discard");
    }
}

void run_workspace_options(CNimbrelApp& app) {
    configureworkspaceoptions dialog(app.main_frame());
    if (app.boxes().run_dialog(dialog) == QDialog::Accepted) {
        dialog.write_settings();
    }
}

} // namespace nimbrel
