#include "frontend/views/view_templates.h"

#include "frontend/views/breakpoint_view.h"
#include "frontend/views/call_stack_view.h"
#include "frontend/views/disassembly_view.h"
#include "frontend/views/emulator_view.h"
#include "frontend/views/hex_view.h"
#include "frontend/views/io_view.h"
#include "frontend/views/ports_view.h"
#include "frontend/views/register_view.h"
#include "frontend/views/watch_view.h"

namespace nimbrel {

std::vector<document_template> make_view_templates() {
    return {
        {"emulator_template", 128, "CNimbrelemulatordoc", "CNimbrelemulatorview", &CNimbrelemulatordoc::open,
         &CNimbrelemulatorview::create},
        {"io_template", 128, "IODoc", "IOView", &IODoc::open, &IOView::create},
        {"breakpoint_template", 190, "BREAKPOINTDoc", "BREAKPOINTView", &BREAKPOINTDoc::open,
         &BREAKPOINTView::create},
        {"hex_template", 128, "HexDoc", "HexView", &HexDoc::open, &HexView::create},
        {"register_template", 128, "registerdoc", "registerview", &registerdoc::open, &registerview::create},
        {"watch_template", 128, "watchdoc", "watchview", &watchdoc::open, &watchview::create},
        {"disassembly_template", 128, "disassembly_doc", "disassembly_view", &disassembly_doc::open,
         &disassembly_view::create},
        {"callstack_template", 128, "callstackdoc", "callstackview", &callstackdoc::open,
         &callstackview::create},
        {"ports_template", 128, "portsdoc", "portsview", &portsdoc::open, &portsview::create},
    };
}

} // namespace nimbrel
