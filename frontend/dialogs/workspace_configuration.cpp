#include "frontend/dialogs/workspace_configuration.h"

#include "config/workspace_model.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace nimbrel {

workspace_configuration_dialog::workspace_configuration_dialog(project_model& project,
                                                               const std::string& database_file,
                                                               message_boxes& boxes, QWidget* parent)
    : QDialog(parent), project_(project), boxes_(boxes) {
    setObjectName("workspace_configuration");
    setWindowTitle("Workspace configuration");
    auto* layout = new QGridLayout(this);
    const std::string first_source = project.source_file_names.empty() ? "" : project.source_file_names[0];
    source_ = new QLineEdit(QString::fromStdString(first_source), this);
    rom_ = new QLineEdit(QString::fromStdString(project.executable_file_name), this);
    workspace_ = new QLineEdit(this);
    int row = 0;
    auto add_file = [&](const char* label, QLineEdit* field, const char* filter) {
        layout->addWidget(new QLabel(label, this), row, 0);
        layout->addWidget(field, row, 1);
        auto* browse = new QPushButton("...", this);
        layout->addWidget(browse, row++, 2);
        connect(browse, &QPushButton::clicked, this, [this, label, field, filter] {
            if (auto file = boxes_.ask_file(label, filter, false)) {
                field->setText(QString::fromStdString(*file));
            }
        });
    };
    add_file("Source File", source_, "Source files (*.asm);;All Files (*)");
    add_file("Rom File", rom_, "rom files (*.rom *.hex);;bin files (*.bin);;All Files (*)");
    add_file("Workspace", workspace_, "Workspace files (*.wsp);;All Files (*)");
    // Shown for reference; nothing else in the program reads these two.
    auto* chip = new QLineEdit(QString::fromStdString(project.chip_name), this);
    auto* database = new QLineEdit(QString::fromStdString(database_file), this);
    chip->setReadOnly(true);
    database->setReadOnly(true);
    layout->addWidget(new QLabel("Chip Database", this), row, 0);
    layout->addWidget(chip, row++, 1, 1, 2);
    layout->addWidget(new QLabel("tarvane database", this), row, 0);
    layout->addWidget(database, row++, 1, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* apply = buttons->addButton("Apply", QDialogButtonBox::ApplyRole);
    layout->addWidget(buttons, row, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] { store(); });
}

void workspace_configuration_dialog::store() const {
    std::string source = source_->text().toStdString();
    if (project_.source_file_names.empty()) {
        project_.source_file_names.push_back(source);
    } else {
        project_.source_file_names[0] = source;
    }
    std::string rom = rom_->text().toStdString();
    project_.executable_file_name = rom;
    std::size_t separator = rom.find_last_of("/\\");
    project_.default_path_name = separator == std::string::npos ? std::string() : rom.substr(0, separator);
}

void run_workspace_configuration(CNimbrelApp& app) {
    workspace_configuration_dialog dialog(app.workspace().project(), app.settings().database_filename,
                                          app.boxes(), app.main_frame());
    if (app.boxes().run_dialog(dialog) == QDialog::Accepted) {
        dialog.store();
    }
}

} // namespace nimbrel
