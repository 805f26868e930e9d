/*
 * Announces the interrupt whose entry the target stopped on, each time the registers are refreshed
 * on a stopped simulated board. update builds a key for the stop from five registers and posts a
 * chip-state request. Its callback appends the stack address of each interrupt frame to that key
 * and passes it to take, which returns text only for a stop not announced before. The constructor
 * attaches to the registers only when the model is already initialised.
 */
#include "frontend/interrupt_notice.h"

#include "config/errorclass.h"
#include "core/operations.h"
#include "frontend/emulatormodel.h"
#include "isa/chip_snapshot.h"

#include <QPointer>

namespace nimbrel {

interrupt_notice::interrupt_notice(emulatormodel& model, std::function<void(const std::string&)> announce,
                                   QObject* parent)
    : QObject(parent), model_(model), announce_(std::move(announce)) {
    if (model_.initialised()) {
        model_.registers().attach(this);
    }
}

std::optional<std::string> interrupt_notice::take(int source, const std::vector<std::uint32_t>& stop) {
    // A negative or unnamed source is not an interrupt entry; clearing the kept key lets a later
    // stop with the same key be announced again.
    if (source < 0 || q8isa::interrupt_source_name(source).empty()) {
        announced_.clear();
        return std::nullopt;
    }
    // An equal key means the registers were read again without the target moving.
    if (announced_ == stop) {
        return std::nullopt;
    }
    announced_ = stop;
    return "interrupt: " + std::string(q8isa::interrupt_source_name(source));
}

void interrupt_notice::update(cldb::simple_subject*) {
    if (!model_.is_connected() || !model_.on_simulated_board() || model_.target_running()) {
        return;
    }
    // The reply may arrive after this notice is destroyed, so the callback checks this pointer
    // before using it.
    QPointer<interrupt_notice> alive(this);
    std::vector<std::uint32_t> stop;
    for (const char* name : {"PC", "A", "X", "PSP", "DSP"}) {
        stop.push_back(model_.registers().value(name));
    }
    try {
        // The key is captured by value and the lambda is mutable, so the frames' addresses can be
        // appended to it inside the callback.
        model_.post(q8core::ops::chip_state(), [alive, stop](const cldb::command_result& result) mutable {
            if (!alive || !result.ok()) {
                return;
            }
            auto snapshot = q8isa::decode_chip_snapshot(result.bytes);
            if (!snapshot) {
                return;
            }
            for (const q8isa::InterruptFrame& frame : snapshot->frames) {
                stop.push_back(frame.stack_address);
            }
            if (auto text = alive->take(snapshot->entry_source, stop)) {
                alive->announce_(*text);
            }
        });
    } catch (const Errorclass&) {
        // Disconnected meanwhile: there is no stop to name.
    }
}

} // namespace nimbrel
