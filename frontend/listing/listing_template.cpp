#include "frontend/listing/listing_template.h"

namespace nimbrel {

document_template make_text_template() {
    return {"text_template", 128, "CNimbrelDoc", "CNimbrelView", {}, {}};
}

} // namespace nimbrel
