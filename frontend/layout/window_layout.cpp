#include "frontend/layout/window_layout.h"

#include "frontend/document.h"
#include "frontend/nimbrel_app.h"

#include <QMdiSubWindow>

namespace nimbrel {

bool read_window_layout(CNimbrelApp&, StrategyTVR&) {
    return true;
}

void apply_window_layout(CNimbrelApp&, StrategyTVR&) {}

void write_window_layout(CNimbrelApp&, ptree_text_document&) {}

bool reload_document_windows(CNimbrelApp& app, const std::shared_ptr<document>& listing) {
    auto frames = app.frames_of(*listing);
    for (QMdiSubWindow* frame : frames) {
        frame->close();
    }
    auto reopened = app.open_document(listing->template_name(), listing->path_name());
    if (!reopened) {
        return false;
    }
    for (std::size_t count = 0; count < std::max<std::size_t>(frames.size(), 1); ++count) {
        app.create_frame(reopened);
    }
    return true;
}

} // namespace nimbrel
