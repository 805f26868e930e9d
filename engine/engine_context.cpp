/*
 * Builds the engine context by giving the serial port the host's clock, line opener and message
 * box, adding a serial trace when the host offers a sink, and guarding access to the connection
 * stream.
 */
#include "engine/engine_context.h"

#include "base/cldb_exception.h"

namespace cldb {

engine_context::engine_context(engine_host& host, memory_map& record)
    : host_(host), record_(record), areas_(make_area_table(record)) {
    // The line opener and message callbacks capture this and reach the host through the context.
    port_.set_services({&host_.clock(), [this](const std::string& name) { return host_.open_line(name); },
                        [this](const std::string& text) { host_.show_message(text); }});
    if (trace_sink* sink = host_.serial_trace_sink()) {
        trace_ = std::make_unique<serial_trace>(*sink);
        port_.set_frame_observer(trace_.get());
    }
    port_.set_trace_level(host_.initial_trace_level());
}

host_stream& engine_context::connection() {
    if (connection_ == nullptr) {
        throw CldbException("no board connected");
    }
    return *connection_;
}

} // namespace cldb
