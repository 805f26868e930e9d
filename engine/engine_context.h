// What a command acts on: the board's line and connection stream, the console, the shared record with
// its memory areas, the notifier and the clock. The engine owns one and hands it to every command it runs,
// so a test builds exactly the world a command needs.
#pragma once

#include "base/clock.h"
#include "engine/command_result.h"
#include "engine/engine_host.h"
#include "engine/memory_areas.h"
#include "engine/memory_map.h"
#include "link/host_stream.h"
#include "link/serial_port.h"

#include "engine/serial_trace.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace cldb {

// The board status word and running bit remembered by the last "status" ("run" sets the bit in it).
struct remembered_board_status {
    std::uint32_t previous_word = 0;
    bool running = false;
};

class engine_context {
public:
    engine_context(engine_host& host, memory_map& record);
    engine_context(const engine_context&) = delete;
    engine_context& operator=(const engine_context&) = delete;

    // The connection stream, or throws CldbException when no board is connected: a command that needs
    // the board does nothing and prints nothing then.
    host_stream& connection();
    // The connection stream, or null.
    host_stream* open_connection() const { return connection_.get(); }
    void set_connection(std::unique_ptr<host_stream> stream) { connection_ = std::move(stream); }
    serial_port& port() { return port_; }

    // Standard output of the engine: result lines and the texts commands write themselves.
    std::ostream& console() { return host_.console(); }
    engine_host& host() { return host_; }
    engine_clock& clock() { return host_.clock(); }
    // The engine notification to the window (a notification_code).
    void notify(int code) { host_.post_notification(code); }
    void show_message(const std::string& text) { host_.show_message(text); }

    memory_map& record() { return record_; }
    const area_table& areas() const { return areas_; }
    // The area of exactly that name, or null.
    a_mem_type* find_area(const std::string& name) const { return cldb::find_area(areas_, name); }
    remembered_board_status& last_board_status() { return last_board_status_; }
    // The record's registers are the board's now: they came with a reply that left the target stopped
    // (a step, a stop, a read after the status said stopped) and nothing went to the board since.
    void note_registers_current() { registers_at_ = port_.line_activity(); }
    bool registers_current() const { return registers_at_ && *registers_at_ == port_.line_activity(); }

    // The running command's typed result: the dispatcher clears it before each command and hands it
    // back with the completion; a command reports its failures here beside the text it prints.
    command_result& result() { return result_; }
    void report(result_status kind, std::string message) { result_.report(kind, std::move(message)); }

    // Where a run the debugger started (run to, step over, step out) must stop whatever the user's
    // breakpoint conditions there say; nothing outside such a run.
    std::optional<std::uint32_t> run_to_address() const { return run_to_address_; }
    void set_run_to_address(std::optional<std::uint32_t> address) { run_to_address_ = address; }

    // In gui mode the window reads results from the record, so result lines are not printed.
    bool gui_mode() const { return gui_mode_; }
    void set_gui_mode(bool on) { gui_mode_ = on; }

private:
    engine_host& host_;
    memory_map& record_;
    area_table areas_;
    // Before the port, which calls it: the port goes first.
    std::unique_ptr<serial_trace> trace_;
    serial_port port_;
    std::unique_ptr<host_stream> connection_;
    remembered_board_status last_board_status_;
    std::optional<std::uint64_t> registers_at_;
    command_result result_;
    std::optional<std::uint32_t> run_to_address_;
    bool gui_mode_ = false;
};

} // namespace cldb
