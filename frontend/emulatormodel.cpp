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
    owner_->set_start_task(
        [](cldb::engine_context& context) { io_memory::mark_all_readable(context.record()); });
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
            board_configuration_changes_.notify();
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
