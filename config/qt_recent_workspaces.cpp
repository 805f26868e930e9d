/*
 * Stores the recent-workspace list in QSettings and, in the user's settings, swaps this
 * installation's default workspace path for the bare name "DEFAULT.wsp". load and save work inside
 * whatever group the caller has opened; load_user and save_user open the user scope and the
 * program's group themselves, then translate between the stored name and default_workspace_.
 * set_default_workspace must be called before load_user, or the bare name is kept as read.
 */
#include "config/recent_workspaces.h"

#include "config/installation_settings.h"

#include <QSettings>
#include <algorithm>

void recent_workspace_list::load(QSettings& settings) {
    entries_.clear();
    settings.beginGroup("RecentWorkspaces");
    // Reads File1 to File8; empty and repeated values are skipped, so gaps in the keys leave no
    // holes in the list.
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
        // Keys beyond the list's length are removed so a shorter list leaves no stale entries
        // behind.
        if (n <= entries_.size())
            settings.setValue(key, QString::fromStdString(entries_[n - 1]));
        else
            settings.remove(key);
    }
    settings.endGroup();
}

namespace {

// How the user's settings name the default workspace of whichever installation reads them.
constexpr const char* default_workspace_name = "DEFAULT.wsp";

// The default workspace of an installation or a build tree (both lay the data out the same way).
bool is_installation_default(const std::string& path) {
    return path == default_workspace_name || path.ends_with("/share/q8tools/database/DEFAULT.wsp");
}

} // namespace

void recent_workspace_list::load_user() {
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    settings.beginGroup(settings_group);
    load(settings);
    // Without a known default, entries stay as read, including the bare name.
    if (default_workspace_.empty()) {
        return;
    }
    std::vector<std::string> read;
    read.swap(entries_);
    for (const std::string& path : read) {
        // Mapping can produce duplicates, as when both the bare name and a build tree's
        // DEFAULT.wsp path are listed; only the first survives and the order is kept.
        const std::string& entry = is_installation_default(path) ? default_workspace_ : path;
        if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) {
            entries_.push_back(entry);
        }
    }
}

void recent_workspace_list::save_user() const {
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    settings.beginGroup(settings_group);
    // A scratch list used only for its save, so the mapped names can be removed as duplicates
    // before writing.
    recent_workspace_list stored;
    for (const std::string& path : entries_) {
        const bool is_default = path == default_workspace_ || is_installation_default(path);
        const std::string entry = is_default ? default_workspace_name : path;
        if (std::find(stored.entries_.begin(), stored.entries_.end(), entry) == stored.entries_.end()) {
            stored.entries_.push_back(entry);
        }
    }
    stored.save(settings);
}
