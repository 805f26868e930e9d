// The recent-file list of the File menu: the listings opened last, most recent first, kept in the
// user's settings, and opening a listing by name with a message when the file cannot be read.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace nimbrel {

class CNimbrelApp;

inline constexpr std::size_t recent_listing_capacity = 15;

// The list from the user's settings (group "Recent File List", keys "File1" to "File15").
std::vector<std::string> recent_listings();
// Moves the path (made absolute) to the front, dropping the oldest beyond fifteen.
void remember_listing(const std::string& path);
void forget_listing(const std::string& path);

// Fills the File menu before it shows: the placeholder action shows the first entry ("&1 path") and is
// hidden when the list is empty; the further entries follow it and call `open` with their path.
void show_recent_listings(QMenu& menu, QAction& placeholder,
                          const std::function<void(const std::string&)>& open);

// Opens the listing or activates its window; a file that cannot be read is reported and leaves the list.
bool open_listing_file(CNimbrelApp& app, const std::string& path);

} // namespace nimbrel
