// setBreakpoints (source lines through the line table), setFunctionBreakpoints (labels) and
// setInstructionBreakpoints (addresses): the board holds the union of the three.
#include "dap/session.h"

#include "core/operations.h"
#include "engine/requests.h"
#include "engine/trap_book.h"

#include <cstdio>

namespace q8dap {

namespace {

// Formats with at least four uppercase hex digits after "0x": 20 gives "0x0014", and a value above
// FFFFh simply gets more digits, which still fits the 16-character buffer.
QString hex_address(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", address);
    return QString::fromLatin1(text);
}

// A run without debugging keeps every breakpoint off the board: the answers say so.
QJsonArray not_set(QJsonArray answer) {
    // The array is taken by value, so the caller's answer is left as it was. Each reply is copied
    // out, edited and written back through the reference. Even replies that resolved lose
    // "verified", but they keep their line and instruction reference.
    for (QJsonValueRef each : answer) {
        QJsonObject reply = each.toObject();
        reply.insert("verified", false);
        reply.insert("message", "not set: the program runs without debugging");
        each = reply;
    }
    return answer;
}

// The client's condition, hit condition and log message as the host checks them at each stop; the
// answer's message when one of them does not read.
std::optional<QString> take_conditions(const QJsonObject& wanted, cldb::trap& entry,
                                       const cldb::symbol_table& symbols) {
    // The condition and hit condition are trimmed, but the log message is kept as typed because
    // its spaces are part of the text. The trap stores the text itself; compiling here only checks
    // that it reads, and the compiled form is dropped.
    entry.condition = wanted.value("condition").toString().trimmed().toStdString();
    entry.log_message = wanted.value("logMessage").toString().toStdString();
    const std::string hits = wanted.value("hitCondition").toString().trimmed().toStdString();
    if (!entry.condition.empty()) {
        auto compiled = cldb::trap_expression::compile(entry.condition, symbols, symbols.empty());
        if (auto* error = std::get_if<cldb::expression_error>(&compiled)) {
            return QString::fromStdString("condition: " + error->describe());
        }
    }
    if (!entry.log_message.empty()) {
        auto compiled = cldb::trap_message::compile(entry.log_message, symbols, symbols.empty());
        if (auto* error = std::get_if<cldb::expression_error>(&compiled)) {
            return QString::fromStdString("log message: " + error->describe());
        }
    }
    std::string problem;
    // The hit condition is parsed even when it is empty, so entry.hits is always set from parse's
    // result. On any early return the caller drops the whole entry and places no breakpoint.
    std::optional<cldb::hit_rule> rule = cldb::hit_rule::parse(hits, problem);
    if (!rule) {
        return QString::fromStdString("hit count: " + problem);
    }
    entry.hits = *rule;
    return std::nullopt;
}

// Copies the checked conditions and pins the copy to one address, so a source line that maps to
// several addresses gets several traps with the same condition, hit rule and log message.
cldb::trap trap_at(std::uint16_t address, const cldb::trap& conditions) {
    cldb::trap entry = conditions;
    entry.kind = cldb::trap::place::address;
    entry.given_address = address;
    return entry;
}

} // namespace

// Precondition: link_ is set, which every caller checks first. replace_traps swaps out the owner's
// whole list, so each call passes every trap of that kind. Under no_debug_ an empty list is still
// sent, which empties the owner's list instead of leaving old traps in place.
bool session::set_traps(const std::string& owner, std::vector<cldb::trap> wanted) {
    if (no_debug_) {
        wanted.clear();
    }
    command_outcome outcome = link_->run(q8core::ops::replace_traps(owner, std::move(wanted)));
    if (outcome.failed) {
        out_.output(outcome.reason() + "\n", "stderr");
        return false;
    }
    return true;
}

// The first match wins, searching source paths in map order, then function, then instruction
// breakpoints. An address held by two kinds therefore reports the source breakpoint's id.
std::optional<int> session::breakpoint_at(std::uint16_t address) const {
    for (const auto& [path, list] : source_breakpoints_) {
        for (const breakpoint& each : list) {
            if (each.address == address) {
                return each.id;
            }
        }
    }
    for (const auto* list : {&function_breakpoints_, &instruction_breakpoints_}) {
        for (const breakpoint& each : *list) {
            if (each.address == address) {
                return each.id;
            }
        }
    }
    return std::nullopt;
}

// Works as a diff against board_breakpoints_. With the board holding {0x10, 0x20} and wanted
// {0x20, 0x30}, it clears 0x10, sets 0x30 and leaves 0x20 alone. An address that several kinds
// share is set only once, because wanted is a set.
bool session::apply_breakpoints() {
    if (!link_) {
        return false;
    }
    // A run without debugging keeps the board free of breakpoints.
    std::set<std::uint16_t> wanted;
    for (const auto& [path, list] : source_breakpoints_) {
        for (const breakpoint& each : list) {
            wanted.insert(each.address);
        }
    }
    for (const auto* list : {&function_breakpoints_, &instruction_breakpoints_}) {
        for (const breakpoint& each : *list) {
            wanted.insert(each.address);
        }
    }
    if (no_debug_) {
        wanted.clear();
    }
    bool ok = true;
    // Loops over a copy because the erase below would otherwise invalidate the iterator of the set
    // being walked.
    for (std::uint16_t address : std::set<std::uint16_t>(board_breakpoints_)) {
        if (!wanted.contains(address)) {
            command_outcome cleared = link_->run(cldb::requests::break_clear(address));
            // A failed clear leaves the address in board_breakpoints_, so the next apply tries
            // again. The loop goes on with the other addresses.
            if (cleared.failed) {
                out_.output(cleared.output, "stderr");
                ok = false;
                continue;
            }
            board_breakpoints_.erase(address);
        }
    }
    // A set that fails is not recorded, so the address still counts as missing and is retried on
    // the next apply.
    for (std::uint16_t address : wanted) {
        if (!board_breakpoints_.contains(address)) {
            command_outcome set = link_->run(cldb::requests::break_set(address));
            if (set.failed) {
                out_.output(set.output, "stderr");
                ok = false;
                continue;
            }
            board_breakpoints_.insert(address);
        }
    }
    return ok;
}

// Replaces every breakpoint of this one source path; breakpoints of other paths and kinds stay as
// they are.
void session::on_set_breakpoints(const QJsonObject& request, const QJsonObject& arguments) {
    const QJsonObject source = arguments.value("source").toObject();
    const std::string path = source.value("path").toString().toStdString();
    QJsonArray wanted = arguments.value("breakpoints").toArray();
    // The older "lines" form is used only when "breakpoints" is empty. Each line becomes an entry
    // with no condition, hit count or log message.
    if (wanted.isEmpty() && arguments.contains("lines")) {
        for (const QJsonValue& line : arguments.value("lines").toArray()) {
            wanted.append(QJsonObject{{"line", line}});
        }
    }
    std::vector<breakpoint> placed;
    std::vector<cldb::trap> traps;
    QJsonArray answer;
    for (const QJsonValue& each : wanted) {
        const int line = each.toObject().value("line").toInt();
        // Every entry gets a fresh id, verified or not, and the counter rises at the end of each
        // pass, so ids are never handed out twice in a session.
        QJsonObject reply{{"id", next_breakpoint_id_}, {"verified", false}};
        std::optional<resolved_line> resolved = sources_.resolve(path, line);
        cldb::trap conditions;
        // The checks below run in order: unreadable conditions, then a missing path, then no link,
        // then an unknown file, then no code. The first that applies gives the message.
        std::optional<QString> unreadable = take_conditions(each.toObject(), conditions, sources_.table());
        if (unreadable) {
            reply.insert("message", *unreadable);
        } else if (path.empty()) {
            reply.insert("message", "the breakpoint has no source path");
        } else if (!link_) {
            reply.insert("message", "the program is not loaded yet");
        } else if (!sources_.knows(path)) {
            reply.insert("message", "this file is not part of the program's line table");
        } else if (!resolved) {
            reply.insert("message", "no code on or after this line");
        } else {
            reply.insert("verified", true);
            reply.insert("line", resolved->line);
            // The reply shows the first resolved address, while every address gets a placed entry
            // and a trap under the same id. A line at 0x0014 and 0x0020 gives two board
            // breakpoints that share one id.
            reply.insert("instructionReference", hex_address(resolved->addresses.front()));
            if (resolved->line != line) {
                reply.insert("message", QString("moved from line %1 to the next line with code").arg(line));
            }
            for (std::uint32_t address : resolved->addresses) {
                placed.push_back({next_breakpoint_id_, static_cast<std::uint16_t>(address)});
                traps.push_back(trap_at(static_cast<std::uint16_t>(address), conditions));
            }
        }
        // Unverified replies echo the line the client asked for.
        if (!reply.contains("line")) {
            reply.insert("line", line);
        }
        reply.insert("source", source);
        ++next_breakpoint_id_;
        answer.append(reply);
    }
    source_breakpoints_[path] = std::move(placed);
    // Traps are replaced first. If that fails, the && skips apply_breakpoints. Without a link
    // nothing reaches the board and the answer still goes out. On a failure the stored list has
    // already been replaced, and the client gets an error instead of the per-breakpoint answer.
    if (link_ && !(set_traps("source:" + path, std::move(traps)) && apply_breakpoints())) {
        out_.fail(request, "the board did not take every breakpoint; the output says which");
        return;
    }
    // Under no_debug_ the breakpoints stay recorded, but every reply is marked as not set.
    out_.respond(request, QJsonObject{{"breakpoints", no_debug_ ? not_set(answer) : answer}});
}

void session::on_set_function_breakpoints(const QJsonObject& request, const QJsonObject& arguments) {
    std::vector<breakpoint> placed;
    std::vector<cldb::trap> traps;
    QJsonArray answer;
    for (const QJsonValue& each : arguments.value("breakpoints").toArray()) {
        const std::string name = each.toObject().value("name").toString().trimmed().toStdString();
        QJsonObject reply{{"id", next_breakpoint_id_}, {"verified", false}};
        // find gives the symbol, if any, to check its kind; address_of gives the address.
        const cldb::symbol* label = sources_.table().find(name);
        std::optional<std::uint32_t> address = sources_.table().address_of(name);
        cldb::trap conditions;
        std::optional<QString> unreadable = take_conditions(each.toObject(), conditions, sources_.table());
        if (unreadable) {
            reply.insert("message", *unreadable);
        } else if (!link_) {
            reply.insert("message", "the program is not loaded yet");
        } else if (!address || (label != nullptr && label->kind != cldb::symbol_kind::code &&
                                label->kind != cldb::symbol_kind::macro_local)) {
            reply.insert("message",
                         QString::fromStdString("\"" + name + "\" is not a code label of the program"));
        } else if (*address > 0x3FFF) {
            reply.insert("message", "the address lies beyond program memory (3FFFh)");
        } else {
            reply.insert("verified", true);
            reply.insert("instructionReference", hex_address(*address));
            // The source position is added only when the line table maps this address.
            if (std::optional<source_position> where = sources_.position_of(*address)) {
                reply.insert("line", where->line);
                reply.insert("source", QJsonObject{{"name", QString::fromStdString(where->name)},
                                                   {"path", QString::fromStdString(where->path)}});
            }
            placed.push_back({next_breakpoint_id_, static_cast<std::uint16_t>(*address)});
            traps.push_back(trap_at(static_cast<std::uint16_t>(*address), conditions));
        }
        ++next_breakpoint_id_;
        answer.append(reply);
    }
    // The whole list of function breakpoints is replaced by this request's.
    function_breakpoints_ = std::move(placed);
    if (link_ && !(set_traps("function", std::move(traps)) && apply_breakpoints())) {
        out_.fail(request, "the board did not take every breakpoint; the output says which");
        return;
    }
    out_.respond(request, QJsonObject{{"breakpoints", no_debug_ ? not_set(answer) : answer}});
}

void session::on_set_instruction_breakpoints(const QJsonObject& request, const QJsonObject& arguments) {
    std::vector<breakpoint> placed;
    std::vector<cldb::trap> traps;
    QJsonArray answer;
    for (const QJsonValue& each : arguments.value("breakpoints").toArray()) {
        const QJsonObject wanted = each.toObject();
        cldb::trap conditions;
        std::optional<QString> unreadable = take_conditions(wanted, conditions, sources_.table());
        const std::string reference = wanted.value("instructionReference").toString().toStdString();
        QJsonObject reply{{"id", next_breakpoint_id_}, {"verified", false}};
        // "program:0x0014" as the adapter hands them out, or a plain address or label.
        std::string text = reference.starts_with("program:") ? reference.substr(8) : reference;
        std::optional<std::uint32_t> address = sources_.table().address_of(text);
        // The offset is added after lookup: "program:0x0014" with offset 2 gives 0x0016. An offset
        // that takes the sum below zero wraps to a large unsigned value, which the 0x3FFF check
        // below turns away.
        if (address) {
            *address += static_cast<std::uint32_t>(wanted.value("offset").toInt());
        }
        // The conditions were read before the reference, but their failure is reported first.
        if (unreadable) {
            reply.insert("message", *unreadable);
        } else if (!link_) {
            reply.insert("message", "the program is not loaded yet");
        } else if (!address || *address > 0x3FFF) {
            reply.insert("message",
                         QString::fromStdString("\"" + reference + "\" is not an address in program memory"));
        } else {
            reply.insert("verified", true);
            reply.insert("instructionReference", hex_address(*address));
            placed.push_back({next_breakpoint_id_, static_cast<std::uint16_t>(*address)});
            traps.push_back(trap_at(static_cast<std::uint16_t>(*address), conditions));
        }
        ++next_breakpoint_id_;
        answer.append(reply);
    }
    instruction_breakpoints_ = std::move(placed);
    if (link_ && !(set_traps("instruction", std::move(traps)) && apply_breakpoints())) {
        out_.fail(request, "the board did not take every breakpoint; the output says which");
        return;
    }
    out_.respond(request, QJsonObject{{"breakpoints", no_debug_ ? not_set(answer) : answer}});
}

// The arguments are ignored. The answer always carries an empty breakpoint list.
void session::on_set_exception_breakpoints(const QJsonObject& request, const QJsonObject&) {
    // HALT and undefined opcodes always stop the target; there are no filters to choose.
    out_.respond(request, QJsonObject{{"breakpoints", QJsonArray{}}});
}

} // namespace q8dap
