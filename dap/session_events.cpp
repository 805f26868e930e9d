// Events the adapter sends on its own: "invalidated" and "memory" after a write from the editor or the
// REPL (so views refresh without waiting for the next stop), and the end of a run without debugging.
#include "dap/session.h"
#include "wire/status.h"

#include "commands/command_words.h"
#include "commands/target_control.h"
#include "engine/requests.h"

namespace q8dap {

void session::invalidate(const QJsonArray& areas) {
    if (client_invalidated_events_) {
        out_.event("invalidated", QJsonObject{{"areas", areas}, {"threadId", 1}});
    }
}

void session::memory_changed(const std::string& area, std::int64_t first, std::int64_t count) {
    if (!client_memory_events_) {
        return;
    }
    for (const memory_change& change : views_.changed(area, first, count)) {
        out_.event("memory", QJsonObject{{"memoryReference", QString::fromStdString(change.reference)},
                                         {"offset", static_cast<qint64>(change.offset)},
                                         {"count", static_cast<qint64>(change.count)}});
    }
}

void session::everything_changed() {
    invalidate(QJsonArray{"variables"});
    if (!client_memory_events_) {
        return;
    }
    for (const memory_change& change : views_.everything()) {
        out_.event("memory", QJsonObject{{"memoryReference", QString::fromStdString(change.reference)},
                                         {"offset", static_cast<qint64>(change.offset)},
                                         {"count", static_cast<qint64>(change.count)}});
    }
}

void session::end_run_without_debugging() {
    running_ = false;
    std::string why = "the run ended";
    int exit_code = 1;
    std::string problem;
    if (!link_->run(cldb::requests::status()).failed && read_registers(problem)) {
        const auto reason = static_cast<std::uint8_t>(link_->record().board_status &
                                                      cldb::board_status_bit::stop_reason_mask);
        const cldb::target_registers now = cldb::decode_register_record(link_->record().raw_registers.data());
        // HALT executes and leaves PC one byte on in its page; the place named is the HALT's.
        std::uint16_t at = now.pc;
        if (reason == cldb::stop_halt) {
            at = static_cast<std::uint16_t>(wire::halt_address(link_->record().board_status, now.pc));
            exit_code = 0;
        }
        why += std::string(": ") + cldb::stop_reason_text(reason) + " at " + describe(at);
    }
    out_.output(why, "console");
    out_.event("exited", QJsonObject{{"exitCode", exit_code}});
    out_.event("terminated");
}

} // namespace q8dap
