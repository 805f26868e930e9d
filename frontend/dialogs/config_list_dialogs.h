// The two list dialogs of the board's software: the firmware to install and the platform to install.
// Each lists its names unsorted; the selected name is the result.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;

namespace nimbrel {

class config_list_dialog : public QDialog {
public:
    // The selected name, empty when none is selected.
    std::string selected_name() const;
    QListWidget* list() const { return list_; }

protected:
    config_list_dialog(const char* object_name, const char* title, const char* text,
                       const std::vector<std::string>& names, QWidget* parent);

private:
    QListWidget* list_ = nullptr;
};

// "Configure Development Board Emulator": the firmware images of the chip database.
class EmulatorConfigDlg : public config_list_dialog {
public:
    EmulatorConfigDlg(const std::vector<std::string>& names, QWidget* parent);
};

// "Configure Development Board": the platform images.
class PlatformConfigDlg : public config_list_dialog {
public:
    explicit PlatformConfigDlg(QWidget* parent);
    static const std::vector<std::string>& platform_names();
};

} // namespace nimbrel
