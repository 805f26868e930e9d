// stackTrace (the call stack walked from the program stack, with source lines), scopes, variables
// (registers with decoded flags, the RAM symbols, the chip's IO registers) and setVariable.
#include "dap/session.h"

#include "commands/target_control.h"
#include "engine/requests.h"
#include "isa/chip_snapshot.h"
#include "wire/status.h"

#include <cstdio>
#include <string>
#include <utility>

namespace q8dap {

namespace {

// The variablesReference numbers the client gets back in scopes and in the Flags entry. They are
// fixed, so on_variables and on_set_variable recognise them with no stored state, and any other
// number is refused.
enum reference : int { registers_scope = 1, ram_scope = 2, io_scope = 3, flags_group = 4 };

// The IO area's size on the board: the chip's IO registers by address.
constexpr std::uint32_t io_registers = 0x100;

// Zero-padded upper-case hex with a 0x prefix: hex(0x1F, 2) gives "0x1F" and hex(0x14, 4) gives
// "0x0014".
QString hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return QString::fromLatin1(text);
}

// With children 0 the entry is a leaf. A nonzero children makes the client ask for variables with
// that number, which is how Flags opens into Z and C.
QJsonObject variable(const QString& name, const QString& value, const QString& type, int children = 0) {
    return QJsonObject{{"name", name}, {"value", value}, {"type", type}, {"variablesReference", children}};
}

// The address a CALL that returns to `return_address` sits at (2 bytes before it, in its page).
std::uint16_t call_site(std::uint16_t return_address) {
    // Only the low byte is moved back, and it wraps inside the page while the page bits 0x3F00
    // stay. Example: a return to 0x0201 gives 0x0200 | ((0x0201 - 2) & 0xFF) = 0x0200 | 0xFF =
    // 0x02FF.
    return static_cast<std::uint16_t>((return_address & 0x3F00) | ((return_address - 2) & 0xFF));
}

} // namespace

// Sets problem only on failure. Callers decode the registers from link_->record() after it returns
// true.
bool session::read_registers(std::string& problem) {
    command_outcome read = link_->run(cldb::requests::reg());
    if (read.failed) {
        problem = "the registers could not be read: " + read.output;
        return false;
    }
    return true;
}

// Line and column stay 0 when the address has no source position. Such frames get the "subtle"
// hint instead of a source. Frames with a position get column 1.
QJsonObject session::frame_json(int id, std::uint16_t address, const QString& name) const {
    QJsonObject frame{{"id", id},
                      {"name", name},
                      {"line", 0},
                      {"column", 0},
                      {"instructionPointerReference", hex(address, 4)}};
    if (std::optional<source_position> where = sources_.position_of(address)) {
        frame.insert("line", where->line);
        frame.insert("column", 1);
        frame.insert("source", QJsonObject{{"name", QString::fromStdString(where->name)},
                                           {"path", QString::fromStdString(where->path)}});
    } else {
        frame.insert("presentationHint", "subtle");
    }
    return frame;
}

void session::on_stack_trace(const QJsonObject& request, const QJsonObject& arguments) {
    if (!need_stopped_target(request)) {
        return;
    }
    // The registers decoded below come from the record as the board last gave them; this request
    // does not read them again.
    command_outcome walked = link_->run(cldb::requests::call_stack());
    if (walked.failed) {
        fail_with_board(request, "the call stack could not be read", walked);
        return;
    }
    const cldb::target_registers now = cldb::decode_register_record(link_->record().raw_registers.data());
    // Each frame's address and what it is: a CALL's frame shows its call site; an interrupt's frame shows
    // the instruction it interrupted, which had not run yet, and names the interrupt. After a HALT the
    // board's PC is past it: the top frame stands on the HALT, where the target stopped.
    const int halt = wire::halt_address(link_->record().board_status, now.pc);
    // Index 0 is where the target stands now. Each call-stack frame from the board follows in the
    // board's order: interrupt frames at their return address, CALL frames at their call site.
    std::vector<std::pair<std::uint16_t, std::string>> addresses{
        {halt >= 0 ? static_cast<std::uint16_t>(halt) : now.pc, halt >= 0 ? " (stopped at HALT)" : ""}};
    for (const cldb::call_frame& frame : link_->record().debug().call_stack()) {
        if (frame.interrupt_source >= 0) {
            addresses.emplace_back(
                frame.return_address,
                " [interrupt: " + std::string(q8isa::interrupt_source_name(frame.interrupt_source)) + "]");
        } else {
            addresses.emplace_back(call_site(frame.return_address), std::string());
        }
    }
    // Without symbols a frame is named by its hex address, otherwise by the symbol table's
    // description. The interrupt or HALT suffix is appended either way.
    auto name_of = [&](std::uint16_t address, const std::string& what) {
        return QString::fromStdString((sources_.table().symbols().empty()
                                           ? hex(address, 4).toStdString()
                                           : sources_.table().describe(address)) +
                                      what);
    };
    // A negative startFrame counts as 0, and a missing or zero levels means every frame from
    // there. Example: with 4 addresses, startFrame 1 and levels 2 give indices 1 and 2. Ids are
    // 1000 + index whatever the page, and totalFrames always counts all addresses.
    const int first = std::max(0, arguments.value("startFrame").toInt());
    const int levels = arguments.value("levels").toInt();
    QJsonArray frames;
    for (int index = first; index < static_cast<int>(addresses.size()); ++index) {
        if (levels > 0 && index - first >= levels) {
            break;
        }
        const auto& [address, what] = addresses[static_cast<std::size_t>(index)];
        frames.append(frame_json(1000 + index, address, name_of(address, what)));
    }
    out_.respond(request,
                 QJsonObject{{"stackFrames", frames}, {"totalFrames", static_cast<int>(addresses.size())}});
}

// The cache is filled before asking, so a failed header request or an absent io_names option
// leaves an empty map that is not asked again. Without a link, or while running, nothing is cached
// and the static empty map is returned. A later call on a stopped target then asks the board.
const io_register_names& session::io_names() {
    // The board's modules tell the chip; asked once, and only of a stopped target.
    if (!io_names_ && link_ && !running_) {
        io_names_.emplace();
        if (options_.io_names && !link_->run(cldb::requests::header()).failed) {
            const cldb::emulator_target_configuration board = link_->record().published_board_configuration();
            *io_names_ = options_.io_names({board.header('N'), board.header('M'), board.header('F')});
        }
    }
    // Returned only when nothing has been cached yet.
    static const io_register_names none;
    return io_names_ ? *io_names_ : none;
}

void session::on_scopes(const QJsonObject& request, const QJsonObject&) {
    // The chip's IO registers by name when the chip is known, else the whole IO area by address.
    const io_register_names& names = io_names();
    QJsonObject io{{"name", "IO registers"}, {"variablesReference", io_scope}, {"expensive", true}};
    // indexedVariables lets the client page through the 256 addresses with start and count. Named
    // registers are listed by count instead.
    if (names.empty()) {
        io.insert("indexedVariables", static_cast<int>(io_registers));
    } else {
        io.insert("namedVariables", static_cast<int>(names.size()));
    }
    QJsonArray scopes{
        QJsonObject{{"name", "Registers"},
                    {"presentationHint", "registers"},
                    {"variablesReference", registers_scope},
                    {"expensive", false}},
        QJsonObject{{"name", "RAM symbols"},
                    {"presentationHint", "globals"},
                    {"variablesReference", ram_scope},
                    {"expensive", false}},
        io,
    };
    out_.respond(request, QJsonObject{{"scopes", scopes}});
}

void session::on_variables(const QJsonObject& request, const QJsonObject& arguments) {
    if (!need_stopped_target(request)) {
        return;
    }
    // Each branch reads the board afresh, so values shown are never older than this request.
    const int which = arguments.value("variablesReference").toInt();
    QJsonArray variables;
    std::string problem;
    // Expanding Flags reads the registers again rather than reusing the Registers scope's read.
    if (which == registers_scope || which == flags_group) {
        if (!read_registers(problem)) {
            out_.output(problem, "stderr");
            out_.fail(request, problem);
            return;
        }
        const cldb::target_registers now = cldb::decode_register_record(link_->record().raw_registers.data());
        if (which == flags_group) {
            variables.append(variable("Z", now.zero ? "1" : "0", "flag"));
            variables.append(variable("C", now.carry ? "1" : "0", "flag"));
        } else {
            // PC points into program memory, the stack pointers into data RAM: the memory view opens there.
            auto pointer = [](QJsonObject entry, const std::string& area, unsigned address) {
                entry.insert("memoryReference", QString::fromStdString(memory_reference_text(area, address)));
                return entry;
            };
            variables.append(variable("A", hex(now.a, 2), "byte"));
            variables.append(variable("B", hex(now.b, 2), "byte"));
            variables.append(variable("X", hex(now.x, 2), "byte"));
            variables.append(
                pointer(variable("DSP", hex(now.dsp, 2), "data stack pointer"), "data", now.dsp));
            variables.append(
                pointer(variable("PSP", hex(now.psp, 2), "program stack pointer"), "data", now.psp));
            variables.append(pointer(variable("PC", hex(now.pc, 4), "program address"), "program", now.pc));
            // Carries flags_group as its reference, so expanding it asks for Z and C under that
            // number.
            variables.append(variable("Flags",
                                      QString("Z=%1 C=%2").arg(now.zero ? 1 : 0).arg(now.carry ? 1 : 0),
                                      "flags", flags_group));
        }
    } else if (which == ram_scope) {
        // All 256 data bytes are read once. Symbols above 0xFF are skipped, since they would index
        // past this copy.
        std::optional<std::vector<std::uint8_t>> ram = read_area("data", 0, 256, problem);
        if (!ram) {
            out_.fail(request, problem);
            return;
        }
        for (const cldb::symbol& each : sources_.table().symbols()) {
            if (each.kind != cldb::symbol_kind::data || each.address > 0xFF) {
                continue;
            }
            QJsonObject entry = variable(QString::fromStdString(each.name), hex((*ram)[each.address], 2),
                                         "RAM byte at " + hex(each.address, 2));
            entry.insert("evaluateName", QString::fromStdString(each.name));
            entry.insert("memoryReference",
                         QString::fromStdString(memory_reference_text("data", each.address)));
            variables.append(entry);
        }
    } else if (which == io_scope) {
        const io_register_names& names = io_names();
        // Paged by the client when the registers go by address; the named ones come all at once.
        int start = 0;
        int count = static_cast<int>(io_registers);
        if (names.empty()) {
            // start is clamped to 0..256. A missing, nonpositive or overlong count takes the rest
            // of the area. Example: start 250 with count 10 gives count 6. A start of 256 gives
            // count 0, so nothing is read and the list is empty.
            start = std::clamp(arguments.value("start").toInt(), 0, static_cast<int>(io_registers));
            count = arguments.value("count").toInt();
            if (count <= 0 || start + count > static_cast<int>(io_registers)) {
                count = static_cast<int>(io_registers) - start;
            }
        }
        std::optional<std::vector<std::uint8_t>> io =
            count > 0 ? read_area("io", start, count, problem) : std::vector<std::uint8_t>{};
        if (!io) {
            out_.fail(request, problem);
            return;
        }
        auto add = [&](const QString& name, unsigned address) {
            // Bytes are indexed from start. With names the whole area is read, start is 0 and
            // count is 256.
            QJsonObject entry =
                variable(name, hex((*io)[address - start], 2), "IO register at " + hex(address, 2));
            entry.insert("memoryReference", QString::fromStdString(memory_reference_text("io", address)));
            variables.append(entry);
        };
        if (names.empty()) {
            for (int index = 0; index < count; ++index) {
                char name[16];
                // Names like "IO 1Fh" are six characters. on_set_variable recognises that form and
                // takes the two digits back as the address.
                std::snprintf(name, sizeof name, "IO %02Xh", start + index);
                add(name, static_cast<unsigned>(start + index));
            }
        } else {
            for (const auto& [address, name] : names) {
                add(QString::fromStdString(name), address);
            }
        }
    } else {
        out_.fail(request, "no variables with reference " + std::to_string(which));
        return;
    }
    out_.respond(request, QJsonObject{{"variables", variables}});
}

void session::on_set_variable(const QJsonObject& request, const QJsonObject& arguments) {
    if (!need_stopped_target(request)) {
        return;
    }
    const int which = arguments.value("variablesReference").toInt();
    const std::string name = arguments.value("name").toString().toStdString();
    const std::string text = arguments.value("value").toString().trimmed().toStdString();
    // The value must parse before the scope or name is looked at, so a bad number fails even for
    // an unknown variable.
    std::optional<std::uint32_t> value = cldb::parse_address_number(text);
    if (!value) {
        out_.fail(request, "\"" + text + "\" is not a number (write 0x1F, 31 or 1Fh)");
        return;
    }
    if (which == registers_scope) {
        const bool is_pc = name == "PC";
        // Only A, X, DSP, PSP and PC are accepted here. B and Flags are shown but refused.
        if (name != "A" && name != "X" && name != "DSP" && name != "PSP" && !is_pc) {
            out_.fail(request, "the register " + name + " cannot be written (A, X, DSP, PSP and PC can)");
            return;
        }
        // PC takes up to 0x3FFF and the other registers a byte. Example: 0x100 for A is refused,
        // 0x0100 for PC is written.
        if (*value > (is_pc ? 0x3FFFu : 0xFFu)) {
            out_.fail(request, text + " does not fit " + name);
            return;
        }
        command_outcome written =
            link_->run(cldb::requests::reg_write(name, static_cast<std::uint16_t>(*value)));
        std::string problem;
        // A failed read-back is reported with the write's outcome too. Its output may then say
        // nothing of the read.
        if (written.failed || !read_registers(problem)) {
            fail_with_board(request, "the register " + name + " was not written", written);
            return;
        }
        // The answer is what the board now holds.
        const cldb::target_registers now = cldb::decode_register_record(link_->record().raw_registers.data());
        // name is one of these five keys by the check above, so at always finds it.
        const std::map<std::string, unsigned> values{
            {"A", now.a}, {"X", now.x}, {"DSP", now.dsp}, {"PSP", now.psp}, {"PC", now.pc}};
        out_.respond(request, QJsonObject{{"value", hex(values.at(name), is_pc ? 4 : 2)}});
        // PC and PSP move the call stack; any register shows in watches and hovers.
        invalidate(is_pc || name == "PSP" ? QJsonArray{"stacks", "variables"} : QJsonArray{"variables"});
        return;
    }
    // The flags group and any unknown reference reach here and are refused.
    if (which != ram_scope && which != io_scope) {
        out_.fail(request, "these values cannot be written");
        return;
    }
    if (*value > 0xFF) {
        out_.fail(request, text + " does not fit a byte");
        return;
    }
    std::optional<std::uint32_t> address;
    if (which == ram_scope) {
        // The same filter as the RAM scope: only data symbols at or below 0xFF can be written.
        const cldb::symbol* entry = sources_.table().find(name);
        if (entry != nullptr && entry->kind == cldb::symbol_kind::data && entry->address <= 0xFF) {
            address = entry->address;
        }
    } else if (name.size() == 6 && name.starts_with("IO ") && name.back() == 'h') {
        address = cldb::parse_address_number("0x" + name.substr(3, 2));
    } else {
        // Searched by name in the chip's register names. If two registers share a name, the last
        // one wins.
        for (const auto& [at, register_name] : io_names()) {
            if (register_name == name) {
                address = at;
            }
        }
    }
    if (!address) {
        out_.fail(request, "no variable named " + name + " here");
        return;
    }
    const std::string area = which == ram_scope ? "data" : "io";
    command_outcome written =
        link_->run(cldb::requests::memory_write(area, *address, static_cast<std::uint8_t>(*value)));
    std::string problem;
    // The byte is read back only after a successful write. The answer is what the board now holds,
    // not the value asked for.
    std::optional<std::vector<std::uint8_t>> now =
        written.failed ? std::nullopt : read_area(area, *address, 1, problem);
    if (!now) {
        fail_with_board(request, name + " was not written", written);
        return;
    }
    out_.respond(request, QJsonObject{{"value", hex((*now)[0], 2)}});
    // Memory views hear of the one changed byte first. Then every variable view is invalidated,
    // since RAM symbols and IO registers show the same byte.
    memory_changed(area, *address, 1);
    invalidate(QJsonArray{"variables"});
}

} // namespace q8dap
