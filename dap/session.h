// One debugging session of the protocol: takes each request's body, answers it and sends the events.
// It drives the engine through an engine_link (made by launch or attach) with the same word lists the
// window posts, and reads registers, memory, the call stack and the symbols from the shared record.
// The handlers live one concern a file: session.cpp (messages, lifecycle), session_breakpoints.cpp,
// session_execution.cpp, session_stack.cpp, session_memory.cpp, session_evaluate.cpp, and
// session_events.cpp (what writes changed, the end of a run without debugging).
#pragma once

#include "base/mbin_header.h"
#include "dap/engine_link.h"
#include "dap/memory_views.h"
#include "dap/outbox.h"
#include "dap/source_map.h"
#include "engine/trap_book.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace q8dap {

// The chip's IO registers by address, for the board's NANO, MICRO and FPGA module headers; empty when no
// chip of the chip database has those modules.
using io_register_names = std::map<std::uint8_t, std::string>;
using io_names_for_board = std::function<io_register_names(const std::array<cldb::MBinHeader, 3>& modules)>;

struct session_options {
    // Launch and attach open boards; off, they answer with an error (the framing fuzz target).
    bool boards_allowed = true;
    // The assembler a launch of an .asm runs.
    std::string marlox = "marlox";
    // Clock speed-up for the board's start-up waits (tests); 1 is real time.
    double clock_factor = 1.0;
    // How a port name becomes a line; without it no line opens.
    line_opener open_line;
    // Names the IO registers (the program reads the chip database); without it they go by address.
    io_names_for_board io_names;
};

class session {
public:
    session(session_options options, outbox& out);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // One message body from the client.
    void handle_message(const std::string& body);
    // A framing problem the reader found: answered with an error response.
    void framing_problem(const std::string& problem);

    // While the target runs the owner calls poll() about every poll_interval, to see it stop.
    bool target_running() const { return running_; }
    static constexpr std::chrono::milliseconds poll_interval{20};
    void poll();

    // After disconnect (or a fatal line failure while running): the owner ends the session.
    bool finished() const { return finished_; }
    // Ends the engine and closes the board's line (the client went away).
    void shut_down();

private:
    using handler = void (session::*)(const QJsonObject& request, const QJsonObject& arguments);
    static const std::map<QString, handler>& handlers();

    // Lifecycle (session.cpp).
    void on_initialize(const QJsonObject& request, const QJsonObject& arguments);
    // Fails the request unless the session may open a board and has none yet.
    bool may_open_board(const QJsonObject& request);
    void on_launch(const QJsonObject& request, const QJsonObject& arguments);
    void on_attach(const QJsonObject& request, const QJsonObject& arguments);
    void on_configuration_done(const QJsonObject& request, const QJsonObject& arguments);
    void on_disconnect(const QJsonObject& request, const QJsonObject& arguments);
    void on_terminate(const QJsonObject& request, const QJsonObject& arguments);
    void on_threads(const QJsonObject& request, const QJsonObject& arguments);
    // Opens the board's line through the core's connection sequence and checks the board answers (a
    // launch stops the target, an attach reads its status); on failure the reason (link_ is then gone).
    std::string open_board(const std::string& port, const std::string& baud, bool stop_target);
    // Loads symbols: the named file, else the program's companions, else the listing's labels.
    std::string load_symbols(const std::string& program, const std::string& symbols,
                             const std::string& listing);
    void set_symbols(std::shared_ptr<const cldb::symbol_table> table, std::vector<std::string> folders);

    // Breakpoints (session_breakpoints.cpp).
    void on_set_breakpoints(const QJsonObject& request, const QJsonObject& arguments);
    void on_set_function_breakpoints(const QJsonObject& request, const QJsonObject& arguments);
    void on_set_instruction_breakpoints(const QJsonObject& request, const QJsonObject& arguments);
    void on_set_exception_breakpoints(const QJsonObject& request, const QJsonObject& arguments);
    // Sets and clears the board's breakpoints so they are the union of every kind; false on a failure
    // (told as an output event).
    bool apply_breakpoints();
    // Hands the breakpoints of one kind (owner "source:PATH", "function", "instruction") with their
    // conditions, hit counts and log messages to the core, which checks them at each stop.
    bool set_traps(const std::string& owner, std::vector<cldb::trap> wanted);
    // Logpoint messages a command's run passed, as output events.
    void forward_log_lines(const command_outcome& outcome);
    // The breakpoint id at an address, if the user has one there.
    std::optional<int> breakpoint_at(std::uint16_t address) const;

    // Running and stepping (session_execution.cpp).
    void on_continue(const QJsonObject& request, const QJsonObject& arguments);
    void on_next(const QJsonObject& request, const QJsonObject& arguments);
    void on_step_in(const QJsonObject& request, const QJsonObject& arguments);
    void on_step_out(const QJsonObject& request, const QJsonObject& arguments);
    void on_pause(const QJsonObject& request, const QJsonObject& arguments);
    void step(const QJsonObject& request, const cldb::word_list& words);
    // Sends "stopped" for the target as the board's status word and registers tell; `usual` is the
    // reason when the board gives none of its own. False when the board did not answer. A fresh
    // status word (a debugging word's step leaves it so) is not read again.
    bool report_stop(const QString& usual, bool registers_fresh = false, bool status_fresh = false);
    // "0x0014 done (counter.asm:25)": an address with its label and source line when known.
    std::string describe(std::uint16_t address) const;
    // A failure with the target in an unknown state: error response and an output event saying why.
    void fail_with_board(const QJsonObject& request, const std::string& what, const command_outcome& outcome);

    // Call stack and variables (session_stack.cpp).
    void on_stack_trace(const QJsonObject& request, const QJsonObject& arguments);
    void on_scopes(const QJsonObject& request, const QJsonObject& arguments);
    void on_variables(const QJsonObject& request, const QJsonObject& arguments);
    void on_set_variable(const QJsonObject& request, const QJsonObject& arguments);
    QJsonObject frame_json(int id, std::uint16_t address, const QString& name) const;
    // Reads the registers again; false when the board did not answer.
    bool read_registers(std::string& problem);

    // Memory and disassembly (session_memory.cpp).
    void on_read_memory(const QJsonObject& request, const QJsonObject& arguments);
    void on_write_memory(const QJsonObject& request, const QJsonObject& arguments);
    void on_disassemble(const QJsonObject& request, const QJsonObject& arguments);
    // Reads bytes of an area ("data" or "program") from the board into the record; the bytes, or the
    // problem.
    std::optional<std::vector<std::uint8_t>> read_area(const std::string& area, std::uint32_t first,
                                                       std::uint32_t count, std::string& problem);

    // Evaluation (session_evaluate.cpp).
    void on_evaluate(const QJsonObject& request, const QJsonObject& arguments);
    // After a REPL command: "continued" when it started the target, "stopped" when it stopped or moved it.
    void follow_console_command(std::uint16_t pc_before);

    // Answers `request` with an error unless a board is connected and the target is stopped.
    bool need_stopped_target(const QJsonObject& request);
    bool need_board(const QJsonObject& request);
    // Passes the engine's messages and a failed command's output on as output events.
    void forward_messages();

    // Telling the client what a write changed, when it said it takes these events
    // (session_changes.cpp): "invalidated" for the given areas ("variables", "stacks") and "memory" for
    // the bytes of an area, or for every memory view after a console command.
    void invalidate(const QJsonArray& areas);
    void memory_changed(const std::string& area, std::int64_t first, std::int64_t count);
    void everything_changed();
    // The IO registers' names for the board (asked once, while the target is stopped); empty: by address.
    const io_register_names& io_names();
    // Ends a run without debugging once the target stopped: says why, then "exited" and "terminated".
    void end_run_without_debugging();

    session_options options_;
    outbox& out_;
    std::unique_ptr<engine_link> link_;
    source_map sources_;
    std::string port_;
    bool initialized_ = false;
    bool configured_ = false;
    bool stop_on_entry_ = false;
    // Launched with "noDebug": no stop on entry, no breakpoints on the board, the session ends when the
    // target stops.
    bool no_debug_ = false;
    // What the client said it takes in initialize.
    bool client_invalidated_events_ = false;
    bool client_memory_events_ = false;
    memory_views views_;
    std::optional<io_register_names> io_names_;
    bool attached_ = false;
    bool running_ = false;
    bool finished_ = false;

    // Breakpoints by kind; each a board address with the id the client was given.
    struct breakpoint {
        int id = 0;
        std::uint16_t address = 0;
    };
    std::map<std::string, std::vector<breakpoint>> source_breakpoints_; // by the client's path
    std::vector<breakpoint> function_breakpoints_;
    std::vector<breakpoint> instruction_breakpoints_;
    std::set<std::uint16_t> board_breakpoints_; // what the board holds now
    int next_breakpoint_id_ = 1;
};

} // namespace q8dap
