#include "frontend/emulatormodel.h"

#include "base/protocol.h"
#include "config/errorclass.h"
#include "config/target_configuration.h"
#include "config/workspace_model.h"
#include "core/operations.h"
#include "engine/batch.h"
#include "engine/engine_context.h"
#include "engine/memory_map.h"
#include "engine/requests.h"
#include "frontend/cldbthread.h"
#include "frontend/gui_engine_host.h"
#include "frontend/message_boxes.h"
#include "wire/areas.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace nimbrel {

emulatormodel::emulatormodel(message_boxes& boxes) : boxes_(boxes) {}

emulatormodel::~emulatormodel() {
    stop_engine(std::chrono::milliseconds(1000));
    owner_.reset();
    breakpoints_.reset();
}

void emulatormodel::initialise(const target_configuration& configuration) {
    if (record_) {
        return;
    }
    record_ = std::make_unique<cldb::memory_map>("NIMBRELSHARED");
    auto size_of = [](std::int32_t size) { return static_cast<std::size_t>(std::max(size, 0)); };
    data_ = std::make_unique<emulator_memory>(*this, "Data Memory", "data", wire::record_offset::data,
                                              size_of(configuration.ram_size()));
    program_ = std::make_unique<emulator_memory>(
        *this, "Program Memory", "program", wire::record_offset::program, size_of(configuration.rom_size()));
    fifo_ = std::make_unique<emulator_memory>(*this, "Memory FIFO", "fifo", wire::record_offset::fifo,
                                              size_of(configuration.fifo_size()));
    breakpoint_memory_ =
        std::make_unique<emulator_memory>(*this, "Breakpoints", "breakpoint", wire::record_offset::breakpoint,
                                          size_of(configuration.rom_size()));
    io_ = std::make_unique<io_memory>(*this);
    registers_ = std::make_unique<emulator_regs>(*this);
    breakpoints_ = std::make_unique<emulator_breakpoints>(*breakpoint_memory_);
    status_ = std::make_unique<emulator_status>(*this);
    for (emulator_interface* model :
         std::initializer_list<emulator_interface*>{data_.get(), program_.get(), fifo_.get(),
                                                    breakpoint_memory_.get(), io_.get(), registers_.get()}) {
        by_name_[model->display_name()] = model;
    }
    program_->set_changed_by_target(false);
    breakpoint_memory_->set_changed_by_target(false);
    for (const emulator_interface* area : areas_in_order(true)) {
        demand_->register_source(*area);
    }
    // The cleared areas as other threads see them; from here on only the engine writes the record.
    record_->publish();
}

void emulatormodel::set_area_sizes(const target_configuration& configuration) {
    if (!record_) {
        return;
    }
    auto size_of = [](std::int32_t size) { return static_cast<std::size_t>(std::max(size, 0)); };
    data_->resize(size_of(configuration.ram_size()));
    program_->resize(size_of(configuration.rom_size()));
    breakpoint_memory_->resize(size_of(configuration.rom_size()));
}

void emulatormodel::start_engine(gui_engine_host& host) {
    if (owner_ || !record_) {
        return;
    }
    QObject::connect(&host, &gui_engine_host::notification, this, &emulatormodel::handle_notification);
    QObject::connect(&host, &gui_engine_host::image_changed, this, [this] { record_->update(); });
    QObject::connect(&host, &gui_engine_host::message, this, &emulatormodel::engine_message);
    QObject::connect(&host, &gui_engine_host::line_lost, this, [this](const QString& notice) {
        // Taken in turn with the rest of the engine's news: a batch being sent goes out whole.
        line_lost_ = true;
        emit line_lost_notice(notice);
        handle_notification(cldb::notify_engine_state);
    });
    QObject::connect(&host, &gui_engine_host::connection_message, this, &emulatormodel::connection_message);
    QObject::connect(&host, &gui_engine_host::console_text, this,
                     [this](const QString& text, bool) { emit engine_output(text); });
    // The engine's word that it has caught up counts only when nothing was sent since: an earlier word
    // can arrive ahead of the output of requests sent after it.
    QObject::connect(&host, &gui_engine_host::requests_done, this, [this](quint64 finished) {
        if (owner_ && owner_->all_posted_within(finished)) {
            emit requests_done();
        }
    });
    owner_ = std::make_unique<Cldbthread>(host, *record_);
    owner_->start();
}

bool emulatormodel::stop_engine(std::chrono::milliseconds limit) {
    if (!owner_) {
        return true;
    }
    bool ended = owner_->stop(limit) || owner_->stop(std::chrono::seconds(10));
    if (ended) {
        owner_.reset();
    }
    return ended;
}

emulator_interface* emulatormodel::find(const std::string& display_name) const {
    auto found = by_name_.find(display_name);
    return found == by_name_.end() ? nullptr : found->second;
}

// --- Predicates

bool emulatormodel::is_connected() const {
    return owner_ && record_ && record_->port_state == cldb::port_open &&
           owner_->connection_result() == connected && !line_lost_;
}

bool emulatormodel::line_lost() const {
    return line_lost_ && owner_ && owner_->connection_result() == connected;
}

bool emulatormodel::on_simulated_board() const {
    return is_connected() && record_->line_simulated != 0;
}

bool emulatormodel::in_monitor() const {
    return is_connected() && (record_->board_in_monitor != 0 || monitor_seen_);
}

void emulatormodel::board_seen_in_monitor() {
    if (!record_ || record_->board_in_monitor != 0 || monitor_seen_) {
        return;
    }
    // The record is the engine's to write: the window remembers what it saw until the engine has it.
    monitor_seen_ = true;
    handle_notification(cldb::notify_engine_state);
    if (owner_) {
        QPointer<emulatormodel> self(this);
        owner_->post_task([](cldb::engine_context& context) { context.record().board_in_monitor = 1; },
                          [self] {
                              if (self) {
                                  self->monitor_seen_ = false;
                              }
                          });
    }
}

bool emulatormodel::is_idle() const {
    return is_connected() && !owner_->engine_busy();
}

bool emulatormodel::stop_allowed() const {
    return is_connected() && (board_status() & cldb::board_status_bit::running) != 0;
}

bool emulatormodel::run_allowed() const {
    return is_connected() && (board_status() & cldb::board_status_bit::running) == 0;
}

bool emulatormodel::target_running() const {
    return is_connected() && (board_status() & cldb::board_status_bit::running) != 0;
}

std::uint32_t emulatormodel::board_status() const {
    return record_ ? record_->board_status.load() : 0;
}

std::uint32_t emulatormodel::emulator_state() const {
    std::uint32_t state = 0;
    if (board_status() & cldb::board_status_bit::running) {
        state |= state_running;
    }
    if (downloaded_) {
        state |= state_downloaded;
    }
    if (is_connected()) {
        state |= state_connected;
    }
    return state;
}

// --- Sending

bool emulatormodel::requests_pending() const {
    return owner_ && owner_->requests_pending();
}

void emulatormodel::after_requests(QObject* context, std::chrono::milliseconds limit,
                                   std::function<void(bool)> then) {
    // The waiter carries the continuation, so it is dropped with the context; it runs at most once.
    auto* waiter = new QTimer(context);
    waiter->setSingleShot(true);
    auto continuation = std::make_shared<std::function<void(bool)>>(std::move(then));
    auto finish = [waiter, continuation](bool done) {
        if (!*continuation) {
            return;
        }
        std::function<void(bool)> next = std::move(*continuation);
        *continuation = nullptr;
        waiter->stop();
        waiter->deleteLater();
        next(done);
    };
    QObject::connect(this, &emulatormodel::requests_done, waiter, [finish] { finish(true); });
    QObject::connect(waiter, &QTimer::timeout, waiter, [this, finish] { finish(!requests_pending()); });
    waiter->start(limit);
    if (!requests_pending()) {
        QTimer::singleShot(0, waiter, [finish] { finish(true); });
    }
}

void emulatormodel::send_batch(const std::string& text) {
    for (const cldb::word_list& words : cldb::split_batch(text)) {
        send_words(words, true);
    }
    // A typed command may change anything on the board (a memory write, a run, a download).
    demand_->all_changed();
}

void emulatormodel::send_requests(const cldb::requests::batch& requests) {
    for (const cldb::word_list& words : requests) {
        send_words(words);
    }
}

void emulatormodel::post(q8core::operation op, std::function<void(const cldb::command_result&)> done) {
    if (!is_connected()) {
        throw Errorclass(error_code::not_connected, "");
    }
    owner_->post(std::move(op), std::move(done));
}

void emulatormodel::post_task(std::function<void(cldb::engine_context&)> task, std::function<void()> done) {
    if (!owner_ || !owner_->post_task(std::move(task), std::move(done))) {
        throw Errorclass(error_code::not_connected, "");
    }
}

void emulatormodel::send_words(const cldb::word_list& words, bool typed) {
    if (!is_connected()) {
        throw Errorclass(error_code::not_connected, "");
    }
    owner_->send_words(words, typed);
}

cldb::requests::batch emulatormodel::write_back_batch(bool all) const {
    cldb::requests::batch batch;
    for (const emulator_interface* model : areas_in_order(all)) {
        // An area not read since the target or a download changed it holds old bytes: writing them back
        // would undo what the program did.
        if (!demand_->stale(*model)) {
            cldb::requests::append(batch, model->write_back_requests());
        }
    }
    batch.push_back(cldb::requests::status());
    return batch;
}

std::vector<const emulator_interface*> emulatormodel::areas_in_order(bool all) const {
    std::vector<const emulator_interface*> areas = {fifo_.get(), io_.get(), data_.get(), registers_.get()};
    if (all) {
        areas.insert(areas.end(), {program_.get(), breakpoint_memory_.get()});
    }
    return areas;
}

// --- Operations

void emulatormodel::connect() {
    if (!workspace_) {
        throw Errorclass(error_code::cannot_open_emulator, "no workspace is open");
    }
    connect_to(workspace_->communication().comm_port, workspace_->communication().baud_rate);
}

void emulatormodel::connect_to(const std::string& port, const std::string& baud_rate) {
    if (!owner_) {
        throw Errorclass(error_code::cannot_initialize_emulator, "");
    }
    downloaded_ = false;
    running_ = false;
    line_lost_ = false;
    port_name_ = port;
    auto& version = record_->board_configuration.version().reply_buffer();
    version[1] = 0xFF;
    version[2] = 0;
    // A new connection may reach another board: nothing read before counts; only what the open windows
    // show is read as it comes up (windows opened later read their own).
    demand_->all_changed();
    owner_->start_connection(cldb::requests::connect(port, baud_rate), demand_->take_stale_reads());
}

void emulatormodel::abort_connection() {
    if (owner_) {
        owner_->abort_connection();
    }
}

void emulatormodel::disconnect() {
    line_lost_ = false;
    if (owner_) {
        owner_->disconnect();
    }
}

void emulatormodel::set_program_file(const std::string& path) {
    if (workspace_) {
        workspace_->project().executable_file_name = path;
    }
}

void emulatormodel::run() {
    send_requests({cldb::requests::run(), cldb::requests::status()});
    demand_->target_ran();
    running_ = true;
    stopped_by_host_ = false;
}

void emulatormodel::stop() {
    send_words(cldb::requests::stop());
    demand_->target_ran();
    refresh_shown();
    running_ = false;
    stopped_by_host_ = true;
}

void emulatormodel::target_stopped() {
    running_ = false;
    // After Stop the model has read what the windows show already; a stop the status word reveals (a
    // breakpoint, a HALT, a run typed in a command) leaves it out of date. The status word that showed
    // the stop is known, so it is not read again.
    if (!stopped_by_host_) {
        demand_->target_ran();
    }
    stopped_by_host_ = false;
    read_stale_claims();
}

void emulatormodel::step() {
    send_words(cldb::requests::step());
    demand_->target_ran();
    refresh_shown();
}

void emulatormodel::step_into() {
    send_words(cldb::requests::step_into());
    refresh();
}

void emulatormodel::step_over() {
    send_words(cldb::requests::step_over());
    refresh();
}

void emulatormodel::step_out() {
    send_words(cldb::requests::step_out());
    refresh();
}

void emulatormodel::run_to(std::uint32_t address) {
    send_words(cldb::requests::run_to(address));
    refresh();
}

void emulatormodel::read_call_stack() {
    send_words(cldb::requests::call_stack());
}

void emulatormodel::download(std::function<void(const cldb::command_result&)> loaded) {
    std::string file = workspace_ ? workspace_->project().executable_file_name : std::string();
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
        // The text names the file: "no such file" alone leaves the user guessing which.
        std::string text = "Error " + std::to_string(error_code::file_not_found) + "\n " +
                           system_error_text(error_code::file_not_found) + ": " +
                           (file.empty() ? std::string("no program file is named") : file) + "\n";
        boxes_.show(message_icon::exclamation, "nimbrel", text);
        return;
    }
    send_words(cldb::requests::stop());
    post(q8core::ops::download(file), std::move(loaded));
    send_words(cldb::requests::reset());
    demand_->all_changed();
    refresh_shown();
    downloaded_ = true;
}

void emulatormodel::refresh() {
    send_refresh(areas_in_order(false));
}

void emulatormodel::refresh_all() {
    send_refresh(areas_in_order(true));
}

void emulatormodel::send_refresh(const std::vector<const emulator_interface*>& areas) {
    cldb::requests::batch batch;
    for (const emulator_interface* model : areas) {
        cldb::requests::append(batch, model->refresh_requests());
    }
    batch.push_back(cldb::requests::status());
    send_requests(batch);
    // Read while the target runs, the areas are out of date again at once.
    if (!target_running() && !running_) {
        for (const emulator_interface* model : areas) {
            demand_->mark_read(*model);
        }
    }
}

void emulatormodel::refresh_shown() {
    cldb::requests::batch batch = demand_->take_stale_reads();
    batch.push_back(cldb::requests::status());
    send_requests(batch);
}

void emulatormodel::read_stale_claims() {
    if (!is_connected() || target_running() || in_monitor()) {
        return;
    }
    cldb::requests::batch batch = demand_->take_stale_reads();
    if (!batch.empty()) {
        send_requests(batch);
    }
}

std::weak_ptr<read_demand> emulatormodel::claim(const std::vector<const read_source*>& sources) {
    for (const read_source* source : sources) {
        demand_->add(*source);
    }
    try {
        read_stale_claims();
    } catch (const Errorclass& error) {
        report_error(boxes_, error);
    }
    return demand_;
}

void emulatormodel::apply() {
    send_requests(write_back_batch(false));
}

void emulatormodel::apply_all() {
    send_requests(write_back_batch(true));
}

void emulatormodel::reset() {
    send_words(cldb::requests::reset());
    demand_->target_ran();
    refresh_shown();
}

void emulatormodel::reset_io() {
    send_words(cldb::requests::resetio());
    demand_->target_ran();
    refresh_shown();
}

void emulatormodel::reset_emulator() {
    send_requests({cldb::requests::resetemulator(), cldb::requests::reset(), cldb::requests::version(),
                   cldb::requests::header()});
    demand_->all_changed();
    refresh_shown();
}

void emulatormodel::set_register(const std::string& name, std::uint32_t value) {
    send_requests(
        {cldb::requests::reg_write(name, static_cast<std::uint16_t>(value & 0xFFFF)), cldb::requests::reg()});
}

void emulatormodel::set_breakpoint(std::uint32_t address) {
    send_requests({cldb::requests::break_set(address), cldb::requests::breakpoint_read(address)});
    breakpoints_->notify();
}

void emulatormodel::clear_breakpoint(std::uint32_t address) {
    send_requests({cldb::requests::break_clear(address), cldb::requests::breakpoint_read(address)});
    breakpoints_->notify();
}

void emulatormodel::write_memory(emulator_memory& area, std::size_t index, std::uint32_t value, int width) {
    if (!is_connected()) {
        throw Errorclass(error_code::not_connected, "");
    }
    // One request for the whole value, its bytes from the last to the first as they always went; the
    // view shows the edit until the engine has stored what the board took.
    std::vector<q8core::byte_at> bytes;
    for (int offset = width - 1; offset >= 0; --offset) {
        std::size_t position = index + static_cast<std::size_t>(offset);
        auto byte = static_cast<std::uint8_t>(value >> (8 * (width - 1 - offset)));
        bytes.push_back({static_cast<std::uint32_t>(position), byte});
        area.set_pending(position, byte);
        area.mark_written(position);
    }
    area.set_dirty(true);
    QPointer<emulatormodel> self(this);
    const std::string display_name = area.display_name();
    owner_->post(q8core::ops::write_memory_bytes(area.area_name(), bytes),
                 [self, display_name, bytes](const cldb::command_result&) {
                     if (!self) {
                         return;
                     }
                     if (auto* written = dynamic_cast<emulator_memory*>(self->find(display_name))) {
                         for (const q8core::byte_at& each : bytes) {
                             written->clear_pending(each.index);
                         }
                         written->changed();
                     }
                 });
}

// --- Engine notification

void emulatormodel::handle_notification(int code) {
    if (!record_) {
        return;
    }
    try {
        switch (code) {
        case cldb::notify_program:
            program_->changed();
            break;
        case cldb::notify_breakpoints:
            breakpoint_memory_->changed();
            breakpoints_->notify();
            break;
        case cldb::notify_data:
            data_->changed();
            break;
        case cldb::notify_fifo:
            fifo_->changed();
            break;
        case cldb::notify_io:
            io_->changed();
            break;
        case cldb::notify_registers:
            registers_->changed();
            emit find_pc_requested();
            break;
        case cldb::notify_engine_state:
            // Windows opened while the connection came up read what they show once it is up.
            // (Not while the board is in its flash monitor: nothing there would answer.)
            if (is_connected() != seen_connected_) {
                seen_connected_ = is_connected();
                seen_in_monitor_ = in_monitor();
                if (seen_connected_ && !seen_in_monitor_) {
                    read_stale_claims();
                }
            } else if (in_monitor() != seen_in_monitor_) {
                seen_in_monitor_ = in_monitor();
                if (!seen_in_monitor_ && is_connected()) {
                    // The firmware runs again (started from the monitor, or a reset): what the window
                    // showed of it is read afresh, the versions first.
                    send_requests({cldb::requests::version(), cldb::requests::header()});
                    demand_->all_changed();
                    read_stale_claims();
                }
            }
            status_->check();
            status_->changed();
            notify();
            // The register values and the listings' PC mark are stale while the target runs: their
            // views redraw when the run state changes.
            if (target_running() != shown_running_) {
                shown_running_ = target_running();
                registers_->changed();
            }
            break;
        case cldb::notify_board_headers:
            record_->board_configuration.notify();
            // The version reply comes before the headers: the version shown follows it.
            status_->check();
            status_->changed();
            break;
        case cldb::notify_flash_progress:
            emit flash_progress();
            break;
        case cldb::notify_symbols:
        case cldb::notify_call_stack:
        case cldb::notify_counters:
            emit debug_state_changed(code);
            break;
        default:
            break;
        }
    } catch (const Errorclass& error) {
        report_error(boxes_, error);
    }
}

} // namespace nimbrel
