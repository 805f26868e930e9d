// The emulator model as memory access: reading what the windows show, writing edits and registers back.
#include "frontend/emulatormodel.h"

#include "config/errorclass.h"
#include "core/operations.h"
#include "engine/requests.h"
#include "frontend/cldbthread.h"
#include "frontend/message_boxes.h"

#include <QPointer>

namespace nimbrel {

// Differs from refresh_all only in the flag passed to areas_in_order.
void emulatormodel::refresh() {
    send_refresh(areas_in_order(false));
}

void emulatormodel::refresh_all() {
    send_refresh(areas_in_order(true));
}

// Sends each area's refresh requests in the given order, then one status request last, all as one
// batch. The areas count as read only when neither the board's state nor the model's own running_
// flag says the target runs.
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

// Reads only what the demand holds as stale. The status request is added even when nothing is
// stale, so a batch is always sent.
void emulatormodel::refresh_shown() {
    cldb::requests::batch batch = demand_->take_stale_reads();
    batch.push_back(cldb::requests::status());
    send_requests(batch);
}

// Unlike refresh_shown, this sends nothing when there is no connection, the target runs, the board
// is in its monitor, or no read is stale.
void emulatormodel::read_stale_claims() {
    if (!is_connected() || target_running() || in_monitor()) {
        return;
    }
    cldb::requests::batch batch = demand_->take_stale_reads();
    if (!batch.empty()) {
        send_requests(batch);
    }
}

// An Errorclass from the read is shown in a message box rather than thrown, so the sources stay
// registered and the caller still gets the demand.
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

// Only the low 16 bits are written, so 0x12345 writes 0x2345. The following register read brings
// back what the board holds.
void emulatormodel::set_register(const std::string& name, std::uint32_t value) {
    send_requests(
        {cldb::requests::reg_write(name, static_cast<std::uint16_t>(value & 0xFFFF)), cldb::requests::reg()});
}

void emulatormodel::write_memory(emulator_memory& area, std::size_t index, std::uint32_t value, int width) {
    if (!is_connected()) {
        throw Errorclass(error_code::not_connected, "");
    }
    // One request for the whole value, its bytes from the last to the first as they always went; the
    // view shows the edit until the engine has stored what the board took.
    std::vector<q8core::byte_at> bytes;
    // For index 10, width 2 and value 0xABCD, offset 1 stores 0xCD at 11 and offset 0 stores 0xAB
    // at 10, so the most significant byte lands at the lowest index. A width of zero adds no
    // bytes, but the area is still marked dirty and a write is still posted.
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
    // The QPointer skips the reply if the model is gone. The area is found again by its display
    // name rather than kept by reference, and its pending bytes are cleared whatever the result
    // says.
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

} // namespace nimbrel
