#include "engine/engine_context.h"

#include "base/cldb_exception.h"

namespace cldb {

engine_context::engine_context(engine_host& host, memory_map& record)
    : host_(host), record_(record), areas_(make_area_table(record)) {
    port_.set_services({&host_.clock(), [this](const std::string& name) { return host_.open_line(name); },
                        [this](const std::string& text) { host_.show_message(text); }});
}

host_stream& engine_context::connection() {
    if (connection_ == nullptr) {
        throw CldbException("no board connected");
    }
    return *connection_;
}

} // namespace cldb
