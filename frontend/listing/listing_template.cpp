#include "frontend/listing/listing_template.h"

#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/listing/cnimbrel_view.h"
#include "frontend/listing/recent_listings.h"
#include "frontend/nimbrel_app.h"

namespace nimbrel {

document_template make_text_template() {
    document_template text{"text_template", 128, "CNimbrelDoc", "CNimbrelView", {}, {}};
    text.open_document = [name = text.name](CNimbrelApp& app,
                                            const std::string& path) -> std::shared_ptr<document> {
        auto opened = CNimbrelDoc::open(
            name, path, &app.model(), [&app, path] { return app.holds_listing(path); }, &app.session());
        if (opened) {
            remember_listing(path);
        }
        return opened;
    };
    text.create_view = [](CNimbrelApp& app, const std::shared_ptr<document>& shown) -> QWidget* {
        auto listing = std::dynamic_pointer_cast<CNimbrelDoc>(shown);
        return listing ? new CNimbrelView(app, listing) : nullptr;
    };
    return text;
}

} // namespace nimbrel
