// The window kinds that show the target: the emulator window, IO registers, breakpoints, memory dumps,
// CPU registers, watches, the disassembly and the call stack.
#pragma once

#include "frontend/document.h"

#include <vector>

namespace nimbrel {

std::vector<document_template> make_view_templates();

} // namespace nimbrel
