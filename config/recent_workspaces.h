// The recent-workspace list: at most eight paths, most recent first, kept in the user's settings.
#pragma once

#include <string>
#include <vector>

class QSettings;

class recent_workspace_list {
public:
    static constexpr size_t capacity = 8;

    // Moves the path to the front (once), dropping the oldest beyond eight.
    void add(const std::string& path);
    void remove(const std::string& path);
    const std::vector<std::string>& entries() const { return entries_; }
    // The n-th entry counted from 0, or empty.
    std::string entry(size_t n) const { return n < entries_.size() ? entries_[n] : std::string(); }

    // Reads and writes the group "RecentWorkspaces" (keys "File1" to "File8") of the settings.
    void load(QSettings& settings);
    void save(QSettings& settings) const;
    // The same in the current user's settings (organisation, application and group of the program).
    // There the installation's default workspace is named "DEFAULT.wsp" alone, so the user's settings
    // hold no path into a build tree or an install that may move or go away; reading maps that name, and
    // any installation's <share>/q8tools/database/DEFAULT.wsp, to this installation's default workspace.
    void load_user();
    void save_user() const;
    // This installation's default workspace (the workspace manager sets it).
    void set_default_workspace(const std::string& path) { default_workspace_ = path; }

private:
    std::vector<std::string> entries_;
    std::string default_workspace_;
};
