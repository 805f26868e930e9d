#include "frontend/emulatormodel.h"

#include "config/errorclass.h"
#include "config/target_configuration.h"
#include "config/workspace_model.h"
#include "engine/batch.h"
#include "engine/memory_map.h"
#include "frontend/cldbthread.h"
#include "frontend/gui_engine_host.h"
#include "frontend/message_boxes.h"

#include <cstdio>
#include <filesystem>

namespace nimbrel {

namespace {

constexpr std::uint32_t running_bit = 0x800000;
constexpr std::int32_t port_open = 0x8300;

std::string format_number(const char* format, std::uint32_t first, std::uint32_t second = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

} // namespace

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
    data_ = std::make_unique<emulator_memory>(*this, "Data Memory", "data", 0x8000,
                                              size_of(configuration.ram_size()));
    program_ = std::make_unique<emulator_memory>(*this, "Program Memory", "program", 0,
                                                 size_of(configuration.rom_size()));
    fifo_ = std::make_unique<emulator_memory>(*this, "Memory FIFO", "fifo", 0x8100,
                                              size_of(configuration.fifo_size()));
    breakpoint_memory_ = std::make_unique<emulator_memory>(*this, "Breakpoints", "breakpoint", 0x8900,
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
}

void emulatormodel::start_engine(gui_engine_host& host) {
    if (owner_ || !record_) {
        return;
    }
    QObject::connect(&host, &gui_engine_host::notification, this, &emulatormodel::handle_notification);
    QObject::connect(&host, &gui_engine_host::image_changed, this, [this] { record_->update(); });
    QObject::connect(&host, &gui_engine_host::message, this, &emulatormodel::engine_message);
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
    return owner_ && record_ && record_->port_state == port_open && owner_->connection_result() == connected;
}

bool emulatormodel::is_idle() const {
    return is_connected() && !owner_->engine_busy();
}

bool emulatormodel::stop_allowed() const {
    return is_connected() && (board_status() & running_bit) != 0;
}

bool emulatormodel::run_allowed() const {
    return is_connected() && (board_status() & running_bit) == 0;
}

std::uint32_t emulatormodel::board_status() const {
    return record_ ? record_->board_status.load() : 0;
}

std::uint32_t emulatormodel::emulator_state() const {
    std::uint32_t state = 0;
    if (board_status() & running_bit) {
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

void emulatormodel::send_batch(const std::string& text) {
    for (const cldb::word_list& words : cldb::split_batch(text)) {
        send_words(words);
    }
}

void emulatormodel::send_words(const cldb::word_list& words) {
    if (!is_connected()) {
        throw Errorclass(error_code::not_connected, "");
    }
    owner_->send_words(words);
}

std::string emulatormodel::refresh_batch(bool all) const {
    std::string batch =
        fifo_->refresh_text() + io_->refresh_text() + data_->refresh_text() + registers_->refresh_text();
    if (all) {
        batch += program_->refresh_text() + breakpoint_memory_->refresh_text();
    }
    return batch + "status\n\f";
}

std::string emulatormodel::write_back_batch(bool all) const {
    std::string batch = fifo_->write_back_text() + io_->write_back_text() + data_->write_back_text() +
                        registers_->write_back_text();
    if (all) {
        batch += program_->write_back_text() + breakpoint_memory_->write_back_text();
    }
    return batch + "status\n\f";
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
    auto& version = record_->board_configuration.version().reply_buffer();
    version[1] = 0xFF;
    version[2] = 0;
    std::vector<cldb::word_list> refresh_words;
    for (const emulator_interface* model : std::initializer_list<const emulator_interface*>{
             fifo_.get(), io_.get(), data_.get(), registers_.get(), program_.get(),
             breakpoint_memory_.get()}) {
        for (cldb::word_list& words : cldb::split_batch(model->refresh_text())) {
            refresh_words.push_back(std::move(words));
        }
    }
    owner_->start_connection("connect  " + port + " " + baud_rate, std::move(refresh_words));
}

void emulatormodel::abort_connection() {
    if (owner_) {
        owner_->abort_connection();
    }
}

void emulatormodel::disconnect() {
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
    send_batch("run\nstatus\n\f");
    running_ = true;
}

void emulatormodel::stop() {
    send_batch("stop\n\f");
    refresh();
    running_ = false;
}

void emulatormodel::target_stopped() {
    running_ = false;
    refresh();
}

void emulatormodel::step() {
    send_batch("step\n\f");
    refresh();
}

void emulatormodel::download() {
    std::string file = workspace_ ? workspace_->project().executable_file_name : std::string();
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
        char text[512];
        std::snprintf(text, sizeof text, "Error %d\n %s\n", error_code::file_not_found,
                      system_error_text(error_code::file_not_found).c_str());
        boxes_.show(message_icon::exclamation, "nimbrel", text);
        return;
    }
    send_words({"stop"});
    send_words({"pload", file});
    send_words({"reset"});
    refresh_all();
    downloaded_ = true;
}

void emulatormodel::refresh() {
    send_batch(refresh_batch(false));
}

void emulatormodel::refresh_all() {
    send_batch(refresh_batch(true));
}

void emulatormodel::apply() {
    send_batch(write_back_batch(false));
}

void emulatormodel::apply_all() {
    send_batch(write_back_batch(true));
}

void emulatormodel::reset() {
    send_batch("reset\nstatus\nreg\n\n\f");
    refresh();
}

void emulatormodel::reset_io() {
    send_batch("resetio\nstatus\nreg\n\n\f");
    refresh();
}

void emulatormodel::reset_emulator() {
    send_batch("resetemulator\nreset\nversion\nheader\nstatus\n\f");
    refresh();
}

void emulatormodel::set_register(const std::string& name, std::uint32_t value) {
    send_batch("reg " + name + format_number(" 0x%x\nreg\n\f", value & 0xFFFF));
}

void emulatormodel::set_breakpoint(std::uint32_t address) {
    send_batch(format_number("break set 0x%x\nmemory read breakpoint 0x%x 1\n\f", address, address));
    breakpoints_->notify();
}

void emulatormodel::clear_breakpoint(std::uint32_t address) {
    send_batch(format_number("break clear 0x%x\nmemory read breakpoint 0x%x 1\n\f", address, address));
    breakpoints_->notify();
}

void emulatormodel::write_memory(emulator_memory& area, std::size_t index, std::uint32_t value, int width) {
    for (int offset = width - 1; offset >= 0; --offset) {
        std::size_t position = index + static_cast<std::size_t>(offset);
        auto byte = static_cast<std::uint8_t>(value >> (8 * (width - 1 - offset)));
        area.store(position, byte);
        send_batch(area.single_write_text(position, byte));
        area.mark_written(position);
    }
    area.set_dirty(true);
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
            status_->check();
            status_->changed();
            notify();
            break;
        case cldb::notify_board_headers:
            record_->board_configuration.notify();
            break;
        default:
            break;
        }
    } catch (const Errorclass& error) {
        report_error(boxes_, error);
    }
}

} // namespace nimbrel
