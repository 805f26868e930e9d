// Where the window and the console log flash and firmware operations: maintenance.log in the user's
// data folder of the program (the folder AppDataLocation names for the settings' organisation and name).
#pragma once

#include "config/installation_settings.h"

#include <QStandardPaths>
#include <QString>

#include <string>

namespace nimbrel {

inline std::string maintenance_log_path() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) {
        return {};
    }
    return (data + "/" + settings_organisation + "/" + settings_application + "/maintenance.log")
        .toStdString();
}

} // namespace nimbrel
