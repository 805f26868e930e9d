// The emulator model: every user action on the emulator becomes a batch of typed requests for the engine,
// and every engine notification becomes an update of the sub-model whose views must redraw.
#pragma once

#include "core/operations.h"

#include "base/simple_subject.h"
#include "engine/command_base.h"
#include "engine/requests.h"
#include "frontend/controllers/board_control.h"
#include "frontend/controllers/breakpoint_control.h"
#include "frontend/controllers/memory_access.h"
#include "frontend/controllers/run_control.h"
#include "frontend/emulator_submodels.h"
#include "frontend/read_demand.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class target_configuration;
class workspacemodel;

namespace cldb {
class memory_map;
}

namespace nimbrel {

class Cldbthread;
class gui_engine_host;
class message_boxes;

// Flags of the emulator state word.
enum emulator_state_flag : std::uint32_t { state_running = 1, state_downloaded = 2, state_connected = 4 };

class emulatormodel : public QObject,
                      public cldb::simple_subject,
                      public run_control,
                      public memory_access,
                      public breakpoint_control,
                      public board_control {
    Q_OBJECT
public:
    explicit emulatormodel(message_boxes& boxes);
    ~emulatormodel() override;

    // Creates the shared record "NIMBRELSHARED" and the sub-models with the configuration's sizes.
    void initialise(const target_configuration& configuration);
    bool initialised() const { return record_ != nullptr; }
    // The selected chip's RAM and ROM sizes: the data, program and breakpoint areas follow them.
    void set_area_sizes(const target_configuration& configuration);
    void set_workspace(workspacemodel* workspace) { workspace_ = workspace; }
    workspacemodel* workspace() const { return workspace_; }

    // Creates the engine owner over this host and starts it; the host's notifications reach this model
    // on its own thread.
    void start_engine(gui_engine_host& host);
    // Ends the owner and the engine: `limit` for the owner's end, then up to 10 s more.
    bool stop_engine(std::chrono::milliseconds limit);
    Cldbthread* owner() const { return owner_.get(); }
    cldb::memory_map& record() const { return *record_; }
    // Told when the board's version and module headers were read again (the record's published copy).
    cldb::simple_subject& board_configuration_changes() { return board_configuration_changes_; }

    // --- Operations (Errorclass 0x6000 when not connected).
    void connect() override; // the workspace's port and baud rate
    void connect_to(const std::string& port, const std::string& baud_rate) override;
    void abort_connection() override;
    void disconnect() override;
    void set_program_file(const std::string& path) override;
    void run() override;
    void stop() override;
    void step();
    // Step over a CALL (to its return), step out of the current subroutine and run to an address: the
    // engine runs the target until it gets there or stops for another reason, then the views refresh.
    // One instruction, counted for the status bar (Step Into, F11).
    void step_into() override;
    void step_over() override;
    void step_out() override;
    void run_to(std::uint32_t address) override;
    // Reads the call stack into the record (notify_call_stack follows); the Call Stack window asks.
    void read_call_stack() override;
    // `loaded` gets the download's typed result on this thread.
    void download(std::function<void(const cldb::command_result&)> loaded = {}) override;
    // Refresh and Refresh All: the user asks for the areas whatever the windows show.
    void refresh() override;
    void refresh_all() override;
    // After a stop: the claimed sources the target could have changed (and any other claimed source
    // out of date), then the status word the status bar shows.
    void refresh_shown();
    void apply() override;
    void apply_all() override;
    void reset() override;
    void reset_io() override;
    void reset_emulator() override;
    void set_register(const std::string& name, std::uint32_t value) override;
    void set_breakpoint(std::uint32_t address) override;
    void clear_breakpoint(std::uint32_t address) override;
    // Stores `value` most significant byte first at index .. index + width - 1 and sends each byte.
    void write_memory(emulator_memory& area, std::size_t index, std::uint32_t value, int width) override;

    // The user's command text (the Send Command dialog): the batch rules of the engine language, then
    // each word list through send_words as typed (echoed with its output in the Debug window).
    void send_batch(const std::string& text);
    // Each request in order through send_words.
    void send_requests(const cldb::requests::batch& requests);
    // The window's own requests are quiet in the Debug window but for the faults they report.
    // Posts a typed operation (returns at once); `done` gets its result on the window's thread.
    // Throws Errorclass (not connected) without a board.
    void post(q8core::operation op, std::function<void(const cldb::command_result&)> done = {});
    // Runs `task` on the engine thread, the only writer of the record; `done` follows on this thread.
    void post_task(std::function<void(cldb::engine_context&)> task, std::function<void()> done = {});
    void send_words(const cldb::word_list& words, bool typed = false);

    // Whether a request sent so far has not run to its end yet (false without an engine).
    bool requests_pending() const;
    // Calls `then(true)` on this thread once every request sent so far has run (at the next turn of the
    // event loop when none is pending), or `then(false)` when `limit` passes first. Never blocks; nothing
    // runs once `context` is gone.
    void after_requests(QObject* context, std::chrono::milliseconds limit, std::function<void(bool)> then);

    // --- Predicates for menus and tool bars.
    // Connected, and the line to the board still works.
    bool is_connected() const;
    // The board was connected and a command lost the line to it: the window waits for Reconnect or
    // Disconnect.
    bool line_lost() const;
    // Connected, and the line leads to the simulated board (the port "SIM" in any letter case).
    bool on_simulated_board() const;
    bool is_idle() const;
    bool stop_allowed() const override;
    bool run_allowed() const override;
    bool step_allowed() const { return run_allowed(); }
    std::uint32_t board_status() const;
    // running (1), program downloaded (2), connected (4).
    std::uint32_t emulator_state() const;
    bool downloaded() const { return downloaded_; }
    // Connected, and the board answers as its flash monitor: no firmware runs, so no status word,
    // registers or version text of its own.
    bool in_monitor() const;
    // A flash command found the board in its flash monitor (its ready answer, a write stopped halfway):
    // the window shows it before the next status request says so.
    void board_seen_in_monitor();
    // The port of the last connection ("SIM" for the simulated board).
    const std::string& port_name() const { return port_name_; }
    bool running() const { return running_; }
    // Connected and the board's last status word has the running bit: what the board last said, not
    // what the window asked for.
    bool target_running() const override;
    // The status shows the target has stopped by itself: reload the views, clear the running flag.
    void target_stopped();

    // --- What the open windows show. A window takes a read_claim on its sources instead of calling this.
    // Claims the sources; reads those out of date at once when connected and the target is stopped.
    std::weak_ptr<read_demand> claim(const std::vector<const read_source*>& sources);
    const read_demand& demand() const { return *demand_; }

    // --- Sub-models.
    emulator_memory& data() { return *data_; }
    emulator_memory& program() { return *program_; }
    emulator_memory& fifo() { return *fifo_; }
    emulator_memory& breakpoint_memory() { return *breakpoint_memory_; }
    io_memory& io() { return *io_; }
    emulator_regs& registers() { return *registers_; }
    emulator_breakpoints& breakpoints() { return *breakpoints_; }
    emulator_status& status() { return *status_; }
    // A sub-model by its display name, or null.
    emulator_interface* find(const std::string& display_name) const;

public slots:
    // The engine notification, on the main window's thread.
    void handle_notification(int code);

signals:
    // Code 5: the listing should show the new program counter ("Find PC").
    void find_pc_requested();
    // A message for the user from the engine (a serial write failure).
    void engine_message(const QString& text);
    // The line to the board was lost: its one notice (later failures of the same line say nothing).
    void line_lost_notice(const QString& text);
    // The engine's message while the connection sequence ran (the port's reason for not opening).
    void connection_message(const QString& text);
    // The engine's console output as it comes, a line or more at a time.
    void engine_output(const QString& text);
    // Every request sent so far has run; the engine's output and notifications of those requests came
    // first.
    void requests_done();
    // A flash write wrote a page, or the module table was read (the record's flash words).
    void flash_progress();
    // The record's symbol table, call stack or step counters changed (the notification's code).
    void debug_state_changed(int code);

private:
    // The write-back of every area that is up to date, then the status.
    cldb::requests::batch write_back_batch(bool all) const;
    // FIFO, IO, data and registers, and with `all` program and breakpoint memory.
    std::vector<const emulator_interface*> areas_in_order(bool all) const;
    // Sends the reads of the claimed sources that are out of date (nothing when there are none).
    void read_stale_claims();
    // Sends the batch and counts its areas as read.
    void send_refresh(const std::vector<const emulator_interface*>& areas);

    message_boxes& boxes_;
    workspacemodel* workspace_ = nullptr;
    std::unique_ptr<cldb::memory_map> record_;
    std::unique_ptr<Cldbthread> owner_;
    // The board was seen in its flash monitor and the engine has not stored that yet.
    bool monitor_seen_ = false;
    cldb::simple_subject board_configuration_changes_;
    std::unique_ptr<emulator_memory> data_;
    std::unique_ptr<emulator_memory> program_;
    std::unique_ptr<emulator_memory> fifo_;
    std::unique_ptr<emulator_memory> breakpoint_memory_;
    std::unique_ptr<io_memory> io_;
    std::unique_ptr<emulator_regs> registers_;
    std::unique_ptr<emulator_breakpoints> breakpoints_;
    std::unique_ptr<emulator_status> status_;
    std::map<std::string, emulator_interface*> by_name_;
    std::shared_ptr<read_demand> demand_ = std::make_shared<read_demand>();
    // Whether the model last saw the board connected (a finished connection reads late claims).
    bool seen_connected_ = false;
    // Whether the model last saw the board in its flash monitor: when its firmware answers again, the
    // versions and what the windows show are read again.
    bool seen_in_monitor_ = false;
    // Stop has read what the windows show: the stop the next status word reveals reads nothing more.
    bool stopped_by_host_ = false;
    bool downloaded_ = false;
    bool running_ = false;
    // A command lost the line (the window's thread has heard of it): cleared by a new connection or a
    // disconnect.
    bool line_lost_ = false;
    std::string port_name_;
    // The run state the register views and listings last drew (they grey the program counter while
    // the target runs).
    bool shown_running_ = false;
};

} // namespace nimbrel
