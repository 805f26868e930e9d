/*
 * Returns the gutter cell only when it is the first segment; an empty line or a leading text run
 * gives null.
 */
#include "frontend/listing/text_line.h"

namespace TextEdit {

const Guttertext* TextLine::gutter() const {
    return segments_.empty() ? nullptr : std::get_if<Guttertext>(&segments_.front());
}

Guttertext* TextLine::gutter() {
    return segments_.empty() ? nullptr : std::get_if<Guttertext>(&segments_.front());
}

} // namespace TextEdit
