// The window kind of listing and other text files ("text_template").
#pragma once

#include "frontend/document.h"

namespace nimbrel {

document_template make_text_template();

} // namespace nimbrel
