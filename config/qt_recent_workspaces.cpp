#include "config/recent_workspaces.h"

#include "config/installation_settings.h"

#include <QSettings>
#include <algorithm>

void recent_workspace_list::load(QSettings& settings) {
    entries_.clear();
    settings.beginGroup("RecentWorkspaces");
    for (size_t n = 1; n <= capacity; ++n) {
        const QString value = settings.value(QString("File%1").arg(n)).toString();
        const std::string path = value.toStdString();
        if (!path.empty() && std::find(entries_.begin(), entries_.end(), path) == entries_.end())
            entries_.push_back(path);
    }
    settings.endGroup();
}

void recent_workspace_list::save(QSettings& settings) const {
    settings.beginGroup("RecentWorkspaces");
    for (size_t n = 1; n <= capacity; ++n) {
        const QString key = QString("File%1").arg(n);
        if (n <= entries_.size())
            settings.setValue(key, QString::fromStdString(entries_[n - 1]));
        else
            settings.remove(key);
    }
    settings.endGroup();
}

void recent_workspace_list::load_user() {
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    settings.beginGroup(settings_group);
    load(settings);
}

void recent_workspace_list::save_user() const {
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    settings.beginGroup(settings_group);
    save(settings);
}
