/*
 * Builds list dialogs that show names in the order given and return the one the user selected. The
 * base class owns the layout and the OK/Cancel wiring. Each subclass supplies only its object
 * name, title, prompt and list of names; the platform dialog takes its names from a fixed static
 * list.
 */
#include "frontend/dialogs/config_list_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace nimbrel {

config_list_dialog::config_list_dialog(const char* object_name, const char* title, const char* text,
                                       const std::vector<std::string>& names, QWidget* parent)
    : QDialog(parent) {
    setObjectName(object_name);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text, this));
    list_ = new QListWidget(this);
    // Sorting stays off so the rows keep the order of the vector passed in.
    list_->setSortingEnabled(false);
    for (const std::string& name : names) {
        list_->addItem(QString::fromStdString(name));
    }
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::string config_list_dialog::selected_name() const {
    const auto selected = list_->selectedItems();
    // With nothing selected the result is an empty string; if several rows were selected, only the
    // first one `selectedItems` returns counts.
    return selected.isEmpty() ? std::string() : selected.front()->text().toStdString();
}

EmulatorConfigDlg::EmulatorConfigDlg(const std::vector<std::string>& names, QWidget* parent)
    : config_list_dialog("EmulatorConfigDlg", "Configure Development Board Emulator",
                         "Download new development board emulator application", names, parent) {}

PlatformConfigDlg::PlatformConfigDlg(QWidget* parent)
    : config_list_dialog("PlatformConfigDlg", "Configure Development Board",
                         "Download new development board configuration", platform_names(), parent) {}

const std::vector<std::string>& PlatformConfigDlg::platform_names() {
    // The function-local static is built on the first call, so every call returns a reference to
    // the same vector for the rest of the program's life.
    static const std::vector<std::string> names = {"November 1998 platform", "February 1999 platform",
                                                   "June 1999 platform", "March 2000 platform"};
    return names;
}

} // namespace nimbrel
