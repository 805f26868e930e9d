// evaluate: for hovers and watches a register, a label or an address ("count", "loop+2", "0x1f"); in the
// REPL a console command, whose output comes back as the result.
#include "dap/session.h"

#include "commands/target_control.h"
#include "engine/batch.h"
#include "engine/requests.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace q8dap {

namespace {

// Pads with zeros to the given digits, with no cut-off: hex(5, 2) gives "0x05" and hex(0x1234, 2)
// gives "0x1234".
QString hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return QString::fromLatin1(text);
}

// Each char goes through unsigned char because std::toupper on a negative char value is undefined.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

// Reads the status again after the command and picks one case. If the target started, it sends
// "continued". If it stopped after running, it ends a run without debugging or reports a pause. If
// it is still stopped, it reports a step when PC moved, and otherwise refreshes the views. Running
// before and after sends nothing, and a failed status read reports nothing.
void session::follow_console_command(std::uint16_t pc_before) {
    command_outcome status = link_->run(cldb::requests::status());
    if (status.failed) {
        return;
    }
    const bool running = (link_->record().board_status & cldb::board_status_bit::running) != 0;
    if (running && !running_) {
        running_ = true;
        out_.event("continued", QJsonObject{{"threadId", 1}, {"allThreadsContinued", true}});
    } else if (!running && running_) {
        if (no_debug_) {
            end_run_without_debugging();
        } else {
            report_stop("pause");
        }
    } else if (!running) {
        std::string problem;
        // The registers were read just now, so report_stop is told they are fresh. A failed read
        // falls through to the refresh.
        if (read_registers(problem) && link_->record().board_registers().pc() != pc_before) {
            report_stop("step", true);
        } else {
            // The command may have written memory or registers: views refresh now, not at the next stop.
            everything_changed();
        }
    }
}

void session::on_evaluate(const QJsonObject& request, const QJsonObject& arguments) {
    const std::string expression = arguments.value("expression").toString().trimmed().toStdString();
    const QString context = arguments.value("context").toString();
    if (expression.empty()) {
        out_.fail(request, "nothing to evaluate");
        return;
    }
    // The REPL needs only a board, not a stopped target, so console commands also work while the
    // target runs.
    if (context == "repl") {
        if (!need_board(request)) {
            return;
        }
        cldb::word_list words = cldb::split_words(expression);
        if (words.empty()) {
            out_.fail(request, "nothing to evaluate");
            return;
        }
        // PC is taken before the command so follow_console_command can tell whether it moved the
        // target.
        const std::uint16_t pc_before = link_->record().board_registers().pc();
        command_outcome ran = link_->run(words);
        // The engine's messages go out as output events before any "continued" or "stopped" event
        // that follow_console_command sends.
        forward_messages();
        follow_console_command(pc_before);
        std::string result = ran.output;
        // Trailing newlines are stripped. An empty failure output becomes "<first word> did not
        // happen".
        while (!result.empty() && result.back() == '\n') {
            result.pop_back();
        }
        if (ran.failed) {
            out_.fail(request, result.empty() ? words[0] + " did not happen" : result);
            return;
        }
        out_.respond(request,
                     QJsonObject{{"result", QString::fromStdString(result)}, {"variablesReference", 0}});
        return;
    }
    if (!need_stopped_target(request)) {
        return;
    }
    // Upper case is used only to match register names. Symbol lookups below use the expression as
    // typed.
    const std::string name = upper(expression);
    if (name == "A" || name == "B" || name == "X" || name == "DSP" || name == "PSP" || name == "PC" ||
        name == "Z" || name == "C") {
        std::string problem;
        if (!read_registers(problem)) {
            out_.fail(request, problem);
            return;
        }
        const cldb::target_registers now = cldb::decode_register_record(link_->record().raw_registers.data());
        const std::map<std::string, QString> values{
            {"A", hex(now.a, 2)},        {"B", hex(now.b, 2)},        {"X", hex(now.x, 2)},
            {"DSP", hex(now.dsp, 2)},    {"PSP", hex(now.psp, 2)},    {"PC", hex(now.pc, 4)},
            {"Z", now.zero ? "1" : "0"}, {"C", now.carry ? "1" : "0"}};
        out_.respond(
            request,
            QJsonObject{{"result", values.at(name)}, {"type", "register"}, {"variablesReference", 0}});
        return;
    }
    const cldb::symbol_table& symbols = sources_.table();
    std::optional<std::uint32_t> value = symbols.address_of(expression);
    if (!value) {
        out_.fail(request, "\"" + expression +
                               "\" is neither a register nor a number nor a name in the program's symbols" +
                               (symbols.symbols().empty() ? " (no symbols are loaded)" : ""));
        return;
    }
    const cldb::symbol* entry = symbols.find(expression);
    // A data label at 0xFF or below stands for one RAM byte, read from the board. A label "count"
    // at 0x21 gives that byte's value and the reference "ram:0x21".
    if (entry != nullptr && entry->kind == cldb::symbol_kind::data && entry->address <= 0xFF) {
        // A RAM label stands for the byte it names.
        std::string problem;
        std::optional<std::vector<std::uint8_t>> byte = read_area("data", entry->address, 1, problem);
        if (!byte) {
            out_.fail(request, problem);
            return;
        }
        out_.respond(request, QJsonObject{{"result", hex((*byte)[0], 2)},
                                          {"type", "RAM byte at " + hex(entry->address, 2)},
                                          {"memoryReference", "ram:" + hex(entry->address, 2)},
                                          {"variablesReference", 0}});
        return;
    }
    // Constants show hex and decimal: 20 gives "0x0014 (20)".
    if (entry != nullptr && entry->kind == cldb::symbol_kind::constant) {
        out_.respond(request, QJsonObject{{"result", hex(*value, 4) + QString(" (%1)").arg(*value)},
                                          {"type", "constant"},
                                          {"variablesReference", 0}});
        return;
    }
    QJsonObject body{{"result", hex(*value, 4)}, {"type", "program address"}, {"variablesReference", 0}};
    // Only values within program memory get a memory reference; larger values answer with the
    // address alone.
    if (*value <= 0x3FFF) {
        body.insert("memoryReference", "program:" + hex(*value, 4));
    }
    out_.respond(request, body);
}

} // namespace q8dap
