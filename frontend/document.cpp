#include "frontend/document.h"

#include <QMdiSubWindow>

namespace nimbrel {

std::string document::title() const {
    auto slash = path_name_.find_last_of("/\\");
    return slash == std::string::npos ? path_name_ : path_name_.substr(slash + 1);
}

CPersistentView* persistent_view_of(QMdiSubWindow* frame) {
    return frame ? dynamic_cast<CPersistentView*>(frame->widget()) : nullptr;
}

} // namespace nimbrel
