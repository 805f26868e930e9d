#include "frontend/emulator_submodels.h"

#include "base/protocol.h"
#include "engine/memory_areas.h"
#include "engine/memory_map.h"
#include "frontend/emulatormodel.h"
#include "wire/areas.h"
#include "wire/register_record.h"

#include <algorithm>

namespace nimbrel {

namespace {

constexpr std::size_t io_mask_position = wire::record_offset::iomask;
constexpr std::size_t io_size = wire::area_size::io;

} // namespace

emulator_interface::emulator_interface(emulatormodel& model, std::string display_name)
    : model_(model), display_name_(std::move(display_name)) {}

emulator_memory::emulator_memory(emulatormodel& model, std::string display_name, std::string area_name,
                                 std::size_t image_position, std::size_t size)
    : emulator_interface(model, std::move(display_name)), area_name_(std::move(area_name)),
      image_position_(image_position), size_(size), states_(size, state_read) {
    // An area larger than its room in the image (a chip description with a huge size) is clipped. The
    // record starts zeroed: nothing to clear here, and the image is the engine's to write.
    const std::size_t image_size = cldb::memory_image_size;
    size_ = std::min(size_, image_size - std::min(image_position_, image_size));
    states_.resize(size_);
}

void emulator_memory::resize(std::size_t size) {
    std::size_t room = cldb::memory_image_size - std::min(image_position_, cldb::memory_image_size);
    std::size_t count = 0;
    for (const cldb::area_layout* layout = cldb::area_layouts(count); count > 0; ++layout, --count) {
        if (area_name_ == layout->name) {
            room = std::min<std::size_t>(room, layout->size);
        }
    }
    size = std::min(size, room);
    if (size == size_) {
        return;
    }
    size_ = size;
    states_.resize(size_, state_read);
    changed();
}

cldb::requests::batch emulator_memory::write_back_requests() const {
    return {cldb::requests::memory_lwrite(area_name_, 0, size_)};
}

cldb::requests::batch emulator_memory::refresh_requests() const {
    return {cldb::requests::memory_read(area_name_, 0, size_)};
}

std::uint8_t emulator_memory::byte(std::size_t index) const {
    if (auto found = pending_.find(index); found != pending_.end()) {
        return found->second;
    }
    return model_.record().published_byte(image_position_ + index);
}

void emulator_memory::set_pending(std::size_t index, std::uint8_t value) {
    if (index < size_) {
        pending_[index] = value;
    }
}

void emulator_memory::clear_pending(std::size_t index) {
    pending_.erase(index);
}

void emulator_memory::mark_written(std::size_t index) {
    if (index < size_) {
        states_[index] = state_written;
        ++edits_;
    }
}

io_memory::io_memory(emulatormodel& model)
    : emulator_memory(model, "IO Registers", "io", wire::record_offset::io, io_size) {}

void io_memory::mark_all_readable(cldb::memory_map& record) {
    std::fill_n(record.image.begin() + io_mask_position, io_size, 1);
}

emulator_regs::emulator_regs(emulatormodel& model) : emulator_interface(model, "CPU Registers") {
    // The engine's published copy: whole values, never a register it is writing.
    const cldb::memory_map& record = model_.record();
    registers_["A"] = [&record] { return record.published_registers().a; };
    registers_["B"] = [&record] { return record.published_registers().b; };
    registers_["X"] = [&record] { return record.published_registers().x; };
    registers_["DSP"] = [&record] { return record.published_registers().dsp; };
    registers_["PSP"] = [&record] { return record.published_registers().psp; };
    registers_["PC"] = [&record] { return record.published_registers().pc; };
}

std::vector<std::string> emulator_regs::names() const {
    std::vector<std::string> result;
    for (const auto& entry : registers_) {
        result.push_back(entry.first);
    }
    return result;
}

std::uint16_t emulator_regs::value(const std::string& name) const {
    auto found = registers_.find(name);
    return found == registers_.end() ? 0 : found->second();
}

emulator_breakpoints::emulator_breakpoints(emulator_memory& breakpoint_memory) : memory_(breakpoint_memory) {
    memory_.attach(this);
    update(&memory_);
}

void emulator_breakpoints::update(cldb::simple_subject*) {
    addresses_.clear();
    for (std::size_t address = 0; address < memory_.size(); ++address) {
        if (memory_.byte(address) != 0) {
            addresses_.insert(static_cast<std::uint32_t>(address));
        }
    }
    notify();
}

emulator_status::emulator_status(emulatormodel& model) : emulator_interface(model, "Status") {}

std::string emulator_status::run_state_text(std::uint32_t board_status) {
    if ((board_status & cldb::board_status_bit::running) != 0) {
        return "RUNNING";
    }
    switch (board_status & cldb::board_status_bit::stop_reason_mask) {
    case cldb::stop_breakpoint:
        return "STOPPED (breakpoint)";
    case cldb::stop_halt:
        return "STOPPED (HALT)";
    case cldb::stop_undefined_opcode:
        return "STOPPED (undefined opcode)";
    case cldb::stop_by_host:
        return "STOPPED (Stop)";
    default:
        return "STOPPED";
    }
}

std::string emulator_status::run_state() const {
    const std::uint32_t reason = board_status_ & cldb::board_status_bit::stop_reason_mask;
    const bool running = (board_status_ & cldb::board_status_bit::running) != 0;
    if (!running && !last_action_.empty() && (reason == cldb::stop_none || reason == cldb::stop_breakpoint)) {
        const std::uint32_t pc = model_.registers().value("PC") & wire::pc_address_mask;
        if (reason == cldb::stop_none || model_.breakpoints().addresses().count(pc) == 0) {
            return "STOPPED (" + last_action_ + ")";
        }
    }
    return run_state_text(board_status_);
}

void emulator_status::check() {
    const cldb::memory_map& record = model_.record();
    std::uint32_t current = record.board_status;
    bool was_running = (board_status_ & cldb::board_status_bit::started) != 0 &&
                       (board_status_ & cldb::board_status_bit::running) != 0;
    bool stopped = (current & cldb::board_status_bit::running) == 0;
    // A program that ends before the first status after "run" never shows the running bit; the model's
    // own running flag catches that case, so its views are reloaded too.
    bool stopped_by_itself = model_.is_connected() && stopped &&
                             ((current != board_status_ && was_running) ||
                              (model_.running() && (current & cldb::board_status_bit::started) != 0));
    port_state_ = record.port_state;
    engine_state_ = record.engine_state;
    connect_phase_ = record.connect_phase;
    board_status_ = current;
    in_monitor_ = model_.in_monitor();
    version_text_ = in_monitor_ ? std::string(monitor_version_text)
                                : record.published_board_configuration().version().text();
    if (stopped_by_itself) {
        model_.target_stopped();
    }
}

} // namespace nimbrel
