/*
 * Keeps the in-memory list most recent first, without duplicates and at most capacity long.
 */
#include "config/recent_workspaces.h"

#include <algorithm>

void recent_workspace_list::add(const std::string& path) {
    if (path.empty())
        return;
    remove(path);
    entries_.insert(entries_.begin(), path);
    // Adding a ninth distinct path drops the oldest one.
    if (entries_.size() > capacity)
        entries_.resize(capacity);
}

void recent_workspace_list::remove(const std::string& path) {
    std::erase(entries_, path);
}
