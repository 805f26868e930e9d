// What the engine needs from the program around it: where console output goes, the owner's ready
// event, the engine notification to the main window, messages for the user, the clock and the lines.
#pragma once

#include "base/clock.h"
#include "engine/command_result.h"
#include "link/line_backend.h"

#include <ostream>
#include <string>

namespace cldb {

// Where the serial trace goes: the console's standard error, the window's Debug window. Called on the
// engine's thread, one whole line (without its line end) at a time.
class trace_sink {
public:
    virtual ~trace_sink() = default;
    virtual void trace_line(const std::string& line) = 0;
};

class engine_host {
public:
    virtual ~engine_host() = default;

    // Standard output of the engine: result lines and the texts commands write themselves.
    virtual std::ostream& console() = 0;
    // Signalled when a command starts and when it ends ("cldb_ready_for_input_event").
    virtual void ready_for_input() {}
    // Each request's typed result, just before its end is signalled (the window marks a quiet
    // command's output as a fault by it).
    virtual void command_finished(const command_result& result) { (void)result; }
    // The engine notification (window message 0xA5A5 with the code); delivered later, in order, to the
    // main window's thread. Failures are ignored.
    virtual void post_notification(int code) { (void)code; }
    // A message box on behalf of the engine (the serial write failure); the console prints it.
    virtual void show_message(const std::string& text) { (void)text; }
    virtual engine_clock& clock() { return default_engine_clock(); }
    // Whether the console's last character ended a line (or nothing was written). Many old result
    // lines end without one; the debugging words start their own lines after them.
    virtual bool console_at_line_start() const { return true; }
    // Where flash and firmware operations are logged; empty: nowhere.
    virtual std::string maintenance_log_path() const { return {}; }
    // Where the serial trace goes; null: the host shows none, whatever the trace level.
    virtual trace_sink* serial_trace_sink() { return nullptr; }
    // The port's trace level from the start (the console's --trace); "debug serial" toggles it later.
    virtual int initial_trace_level() const { return 0; }
    // Opens the serial line of that name ("SIM" is the simulated board) or throws serial_exception.
    virtual std::unique_ptr<line_backend> open_line(const std::string& name);
};

} // namespace cldb
