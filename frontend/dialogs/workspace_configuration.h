// The workspace configuration dialog (no menu reaches it): the project's first source file, its program
// file and folder, with the chip and database names shown beside them.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class project_model;

namespace nimbrel {

class CNimbrelApp;
class message_boxes;

class workspace_configuration_dialog : public QDialog {
public:
    workspace_configuration_dialog(project_model& project, const std::string& database_file,
                                   message_boxes& boxes, QWidget* parent);

    // OK and Apply: the source file replaces the first source file name (or becomes the only one), the
    // rom file becomes the program file and its folder the project's default folder.
    void store() const;

    QLineEdit* source_field() const { return source_; }
    QLineEdit* rom_field() const { return rom_; }

private:
    project_model& project_;
    message_boxes& boxes_;
    QLineEdit* source_ = nullptr;
    QLineEdit* rom_ = nullptr;
    QLineEdit* workspace_ = nullptr;
};

// Workspace configuration (32887).
void run_workspace_configuration(CNimbrelApp& app);

} // namespace nimbrel
