#include "frontend/dialogs/reload_listing.h"

#include "config/workspace_model.h"
#include "frontend/document.h"
#include "frontend/layout/window_layout.h"
#include "frontend/nimbrel_app.h"

#include <algorithm>

namespace nimbrel {

namespace {

constexpr const char* listing_template = "text_template";

} // namespace

UpdateListingDialog::UpdateListingDialog(CNimbrelApp& app) {
    std::vector<std::string> paths;
    for (const auto& listing : app.open_documents(listing_template)) {
        paths.push_back(listing->path_name());
    }
    const std::string& project_listing = app.workspace().project().listing_file_name;
    if (!project_listing.empty() && std::find(paths.begin(), paths.end(), project_listing) == paths.end()) {
        paths.push_back(project_listing);
    }
    for (const std::string& path : paths) {
        text_ += path + "\r\n";
    }
}

std::vector<std::string> UpdateListingDialog::names() const {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text_.size()) {
        std::size_t end = text_.find('\n', start);
        if (end == std::string::npos) {
            end = text_.size();
        }
        std::string name = text_.substr(start, end - start);
        name.erase(name.find_last_not_of(" \t\r\n\f\v") + 1);
        if (!name.empty()) {
            result.push_back(std::move(name));
        }
        start = end + 1;
    }
    return result;
}

void reload_listings(CNimbrelApp& app) {
    for (const std::string& name : UpdateListingDialog(app).names()) {
        std::vector<std::shared_ptr<document>> matching;
        for (const auto& listing : app.open_documents(listing_template)) {
            if (listing->path_name() == name) {
                matching.push_back(listing);
            }
        }
        if (matching.empty()) {
            app.open_named_window(listing_template, name);
        }
        for (const auto& listing : matching) {
            reload_document_windows(app, listing);
        }
    }
}

} // namespace nimbrel
