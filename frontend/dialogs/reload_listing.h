// Reload Listing: every open listing file and the project's listing are read again; open windows keep
// their place and position, a project listing that is not open gets a window.
#pragma once

#include <string>
#include <vector>

namespace nimbrel {

class CNimbrelApp;

// Builds the list of listing files to reload: the open listing documents in the template's order,
// then the project's listing file when it is set and not among them.
class UpdateListingDialog {
public:
    explicit UpdateListingDialog(CNimbrelApp& app);
    // The names joined, each followed by "\r\n".
    const std::string& text() const { return text_; }
    // The text split at line feeds, trailing white space removed, empty lines left out.
    std::vector<std::string> names() const;

private:
    std::string text_;
};

// Reload Listing (33015).
void reload_listings(CNimbrelApp& app);

} // namespace nimbrel
