#include "frontend/views/view_templates.h"

namespace nimbrel {

std::vector<document_template> make_view_templates() {
    return {
        {"emulator_template", 128, "CNimbrelemulatordoc", "CNimbrelemulatorview", {}, {}},
        {"io_template", 128, "IODoc", "IOView", {}, {}},
        {"breakpoint_template", 190, "BREAKPOINTDoc", "BREAKPOINTView", {}, {}},
        {"hex_template", 128, "HexDoc", "HexView", {}, {}},
        {"register_template", 128, "registerdoc", "registerview", {}, {}},
    };
}

} // namespace nimbrel
