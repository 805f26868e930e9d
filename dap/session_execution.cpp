// continue, next, stepIn, stepOut and pause, and watching a running target until it stops: the
// "stopped" event's reason comes from the board's status word (breakpoint, HALT, undefined opcode, the
// host's stop) and from what the adapter asked for (entry, step).
#include "dap/session.h"
#include "wire/status.h"

#include "commands/command_words.h"
#include "commands/target_control.h"
#include "core/operations.h"
#include "engine/requests.h"
#include "isa/chip_snapshot.h"

#include <cstdio>

namespace q8dap {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

void session::fail_with_board(const QJsonObject& request, const std::string& what,
                              const command_outcome& outcome) {
    std::string why = trimmed(outcome.output);
    if (!outcome.finished) {
        why += (why.empty() ? "" : "; ") +
               std::string("the board kept the command waiting and it was abandoned");
    }
    std::string text = what + (why.empty() ? "" : ": " + why);
    out_.output(text, "stderr");
    out_.fail(request, text);
}

std::string session::describe(std::uint16_t address) const {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", address);
    std::string place = text;
    if (!sources_.table().symbols().empty()) {
        place += " " + sources_.table().describe(address);
    }
    if (std::optional<source_position> line = sources_.position_of(address)) {
        place += " (" + line->name + ":" + std::to_string(line->line) + ")";
    }
    return place;
}

bool session::report_stop(const QString& usual, bool registers_fresh, bool status_fresh) {
    if (!status_fresh) {
        command_outcome status = link_->run(cldb::requests::status());
        if (status.failed) {
            out_.output("the board on " + port_ + " stopped answering: " + trimmed(status.output), "stderr");
            return false;
        }
    }
    const std::uint32_t word = link_->record().board_status;
    if ((word & cldb::board_status_bit::running) != 0) {
        // Still running (a step command left it so only on a line failure): nothing to report yet.
        running_ = true;
        return true;
    }
    running_ = false;
    std::string problem;
    if (!registers_fresh && !read_registers(problem)) {
        out_.output(problem, "stderr");
        return false;
    }
    const cldb::target_registers now = cldb::decode_register_record(link_->record().raw_registers.data());
    const auto reason = static_cast<std::uint8_t>(word & cldb::board_status_bit::stop_reason_mask);
    QJsonObject body{{"threadId", 1}, {"allThreadsStopped", true}};
    if (reason == cldb::stop_halt || reason == cldb::stop_undefined_opcode) {
        // HALT executes and leaves PC past itself (one byte on, in its page); an undefined opcode does
        // not execute. The description names the instruction that stopped the target.
        std::uint16_t at = now.pc;
        if (reason == cldb::stop_halt) {
            at = static_cast<std::uint16_t>(wire::halt_address(link_->record().board_status, now.pc));
        }
        std::string description = std::string(cldb::stop_reason_text(reason)) + " at " + describe(at);
        body.insert("reason", "exception");
        body.insert("description", QString::fromStdString(description));
        body.insert("text", QString::fromStdString(description));
        out_.output("the target stopped: " + description, "console");
    } else if (std::optional<int> id = breakpoint_at(now.pc); reason == cldb::stop_breakpoint && id) {
        body.insert("reason", "breakpoint");
        body.insert("hitBreakpointIds", QJsonArray{*id});
    } else if (reason == cldb::stop_by_host && usual != "step" && usual != "entry") {
        body.insert("reason", "pause");
    } else {
        body.insert("reason", usual);
    }
    // On the simulated board a stop on an interrupt's vector, just after the chip took it, is named.
    if (link_->record().line_simulated != 0) {
        command_outcome chip = link_->run(q8core::ops::chip_state());
        auto snapshot = chip.failed ? std::nullopt : q8isa::decode_chip_snapshot(chip.result.bytes);
        if (snapshot && snapshot->entry_source >= 0) {
            const std::string entry =
                "interrupt: " + std::string(q8isa::interrupt_source_name(snapshot->entry_source));
            if (!body.contains("description")) {
                body.insert("description", QString::fromStdString(entry));
            }
            out_.output("the target stopped on the entry of the " + entry, "console");
        }
    }
    out_.event("stopped", body);
    return true;
}

void session::on_continue(const QJsonObject& request, const QJsonObject&) {
    if (!need_stopped_target(request)) {
        return;
    }
    command_outcome started = link_->run(cldb::requests::run());
    if (started.failed) {
        fail_with_board(request, "the target did not start", started);
        return;
    }
    running_ = true;
    out_.respond(request, QJsonObject{{"allThreadsContinued", true}});
}

void session::step(const QJsonObject& request, const cldb::word_list& words) {
    if (!need_stopped_target(request)) {
        return;
    }
    const std::uint16_t pc_before = link_->record().board_registers().pc();
    command_outcome stepped = link_->run(words);
    forward_log_lines(stepped);
    if (stepped.failed) {
        fail_with_board(request, words[0] + " did not happen", stepped);
        // A step that ran the target and stopped it on its time limit moved it: show where it is now.
        std::string problem;
        if (stepped.finished && read_registers(problem) &&
            link_->record().board_registers().pc() != pc_before) {
            report_stop("step", true);
        }
        return;
    }
    out_.respond(request);
    // The debugging words leave the register shadow and the status word as the board last gave them.
    report_stop("step", true, true);
}

void session::on_next(const QJsonObject& request, const QJsonObject&) {
    step(request, cldb::requests::step_over());
}

void session::on_step_in(const QJsonObject& request, const QJsonObject&) {
    step(request, cldb::requests::step_into());
}

void session::on_step_out(const QJsonObject& request, const QJsonObject&) {
    step(request, cldb::requests::step_out());
}

void session::on_pause(const QJsonObject& request, const QJsonObject&) {
    if (!need_board(request)) {
        return;
    }
    if (no_debug_) {
        out_.fail(request, "the program runs without debugging: there is nothing to pause");
        return;
    }
    if (!running_) {
        // Already stopped: the client is told again where.
        out_.respond(request);
        report_stop("pause");
        return;
    }
    command_outcome stopped = link_->run(cldb::requests::stop());
    if (stopped.failed) {
        fail_with_board(request, "the target did not stop", stopped);
        return;
    }
    out_.respond(request);
    running_ = false;
    report_stop("pause");
}

void session::forward_log_lines(const command_outcome& outcome) {
    for (const std::string& line : outcome.result.log_lines) {
        out_.output(line + "\n", "console");
    }
}

void session::poll() {
    if (!running_ || !link_) {
        return;
    }
    command_outcome status = link_->run(cldb::requests::status());
    forward_log_lines(status);
    if (status.failed) {
        // A board that stops answering while the target runs ends the session: nothing more can be
        // asked of it.
        out_.output("the board on " + port_ +
                        " stopped answering while the target ran: " + trimmed(status.output),
                    "stderr");
        running_ = false;
        shut_down();
        out_.event("terminated");
        return;
    }
    if ((link_->record().board_status & cldb::board_status_bit::running) == 0) {
        if (no_debug_) {
            end_run_without_debugging();
        } else {
            report_stop("pause");
        }
    }
}

} // namespace q8dap
