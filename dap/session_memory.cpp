// readMemory and writeMemory on the data RAM ("ram:0x10"), the IO registers ("io:0x1f") and program
// memory ("program:0x0014"), and disassemble around an address with the program's labels and source lines.
#include "dap/session.h"

#include "engine/memory_areas.h"
#include "engine/requests.h"
#include "isa/instruction.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>

namespace q8dap {

namespace {

constexpr std::uint32_t program_size = 0x4000;
// The most one readMemory or writeMemory moves (a whole program memory).
constexpr std::uint32_t max_transfer = program_size;

// The request's "memoryReference", or nothing once the request has been failed with the reason.
std::optional<memory_reference> reference_argument(outbox& out, const QJsonObject& request,
                                                   const QJsonObject& arguments,
                                                   const cldb::symbol_table& symbols) {
    const std::string text = arguments.value("memoryReference").toString().toStdString();
    std::optional<memory_reference> reference = parse_memory_reference(text, symbols);
    if (!reference) {
        out.fail(request,
                 "\"" + text + "\" is not a memory reference (ram:0x10, io:0x1f, program:0x0014 or a label)");
    }
    return reference;
}

QString hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return QString::fromLatin1(text);
}

} // namespace

std::optional<std::vector<std::uint8_t>> session::read_area(const std::string& area, std::uint32_t first,
                                                            std::uint32_t count, std::string& problem) {
    command_outcome read = link_->run(cldb::requests::memory_read(area, first, count));
    if (read.failed) {
        problem = "reading " + area + " memory failed: " + read.output;
        out_.output(problem, "stderr");
        return std::nullopt;
    }
    std::size_t layouts = 0;
    const cldb::area_layout* layout = cldb::area_layouts(layouts);
    for (std::size_t index = 0; index < layouts; ++index) {
        if (area == layout[index].name && layout[index].offset >= 0) {
            const std::uint8_t* start = link_->record().image.data() + layout[index].offset + first;
            return std::vector<std::uint8_t>(start, start + count);
        }
    }
    problem = "the memory area " + area + " has no copy in the debugger";
    return std::nullopt;
}

void session::on_read_memory(const QJsonObject& request, const QJsonObject& arguments) {
    if (!need_stopped_target(request)) {
        return;
    }
    std::optional<memory_reference> reference =
        reference_argument(out_, request, arguments, sources_.table());
    if (!reference) {
        return;
    }
    views_.seen(arguments.value("memoryReference").toString().toStdString(), *reference);
    const std::int64_t start = reference->address + arguments.value("offset").toInteger();
    const std::int64_t count =
        std::clamp<std::int64_t>(arguments.value("count").toInteger(), 0, max_transfer);
    // Only the part inside the area is read. The answer's address is its first byte, so bytes asked for
    // before the area are those between the start asked for and that address; unreadableBytes counts
    // the ones after the data.
    const std::int64_t first = std::clamp<std::int64_t>(start, 0, reference->size);
    const std::int64_t last = std::clamp<std::int64_t>(start + count, 0, reference->size);
    if (last <= first) {
        // Nothing of the area: all unreadable, from the address asked for (below the area, as a negative
        // decimal number).
        const QString address = start < 0 ? QString::number(start) : hex(static_cast<unsigned>(start), 4);
        out_.respond(request,
                     QJsonObject{{"address", address}, {"unreadableBytes", static_cast<qint64>(count)}});
        return;
    }
    std::string problem;
    std::optional<std::vector<std::uint8_t>> bytes =
        read_area(reference->area, static_cast<std::uint32_t>(first),
                  static_cast<std::uint32_t>(last - first), problem);
    if (!bytes) {
        out_.fail(request, problem);
        return;
    }
    QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    QJsonObject body{{"address", hex(static_cast<unsigned>(first), 4)},
                     {"data", QString::fromLatin1(data.toBase64())}};
    if (start + count > last) {
        body.insert("unreadableBytes", static_cast<qint64>(start + count - last));
    }
    out_.respond(request, body);
}

void session::on_write_memory(const QJsonObject& request, const QJsonObject& arguments) {
    if (!need_stopped_target(request)) {
        return;
    }
    std::optional<memory_reference> reference =
        reference_argument(out_, request, arguments, sources_.table());
    if (!reference) {
        return;
    }
    auto decoded = QByteArray::fromBase64Encoding(arguments.value("data").toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        out_.fail(request, "the data is not base64");
        return;
    }
    const QByteArray& data = *decoded;
    const std::int64_t start = reference->address + arguments.value("offset").toInteger();
    if (start < 0 || start + data.size() > reference->size ||
        data.size() > static_cast<qsizetype>(max_transfer)) {
        out_.fail(request, "the bytes do not fit the memory (" + std::to_string(reference->size) + " bytes)");
        return;
    }
    for (qsizetype index = 0; index < data.size(); ++index) {
        command_outcome written =
            link_->run(cldb::requests::memory_write(reference->area, static_cast<std::size_t>(start + index),
                                                    static_cast<std::uint8_t>(data[index])));
        if (written.failed) {
            fail_with_board(request, "writing memory failed after " + std::to_string(index) + " bytes",
                            written);
            return;
        }
    }
    out_.respond(request, QJsonObject{{"bytesWritten", static_cast<int>(data.size())}});
    memory_changed(reference->area, start, data.size());
    // RAM symbols and IO registers show these bytes too.
    invalidate(QJsonArray{"variables"});
}

void session::on_disassemble(const QJsonObject& request, const QJsonObject& arguments) {
    if (!need_stopped_target(request)) {
        return;
    }
    const std::string text = arguments.value("memoryReference").toString().toStdString();
    std::optional<memory_reference> reference = parse_memory_reference(text, sources_.table());
    if (!reference || reference->area != "program") {
        out_.fail(request, "\"" + text + "\" is not a program address");
        return;
    }
    const std::int64_t anchor = reference->address + arguments.value("offset").toInteger();
    const std::int64_t skip = arguments.value("instructionOffset").toInteger();
    const std::int64_t wanted =
        std::clamp<std::int64_t>(arguments.value("instructionCount").toInteger(), 0, 4096);
    // Instructions are 1 or 2 bytes: the window holds every instruction asked for. Decoding starts at a
    // line's first address when the line table has one below the window, so it keeps in step.
    std::int64_t low =
        std::clamp<std::int64_t>(anchor + 2 * std::min<std::int64_t>(skip, 0) - 2, 0, program_size);
    std::int64_t sync = 0;
    for (const cldb::line_range& range : sources_.table().lines()) {
        if (range.first <= low && range.first > sync) {
            sync = range.first;
        }
    }
    low = std::max<std::int64_t>(sync, low - 16);
    const std::int64_t high =
        std::clamp<std::int64_t>(anchor + 2 * std::max<std::int64_t>(skip + wanted, 0) + 2, 0, program_size);
    std::vector<std::uint8_t> program;
    if (high > low) {
        std::string problem;
        std::optional<std::vector<std::uint8_t>> bytes = read_area(
            "program", static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high - low), problem);
        if (!bytes) {
            out_.fail(request, problem);
            return;
        }
        program = std::move(*bytes);
    }
    // Whole instructions from `low`, with the anchor always the start of one.
    std::vector<q8isa::instruction> decoded;
    const bool anchor_inside = anchor >= low && anchor < high;
    for (std::int64_t at = low; at < high;) {
        if (anchor_inside && at < anchor && at + 2 > anchor) {
            std::uint8_t opcode = program[static_cast<std::size_t>(at - low)];
            if (q8isa::decode(opcode, 0, static_cast<std::uint16_t>(at)).length == 2) {
                // An operand byte the anchor was asked on: the anchor starts the next instruction.
                decoded.push_back(q8isa::decode(opcode, 0, static_cast<std::uint16_t>(at)));
                decoded.back().length = 1;
                at = anchor;
                continue;
            }
        }
        std::uint8_t opcode = program[static_cast<std::size_t>(at - low)];
        std::uint8_t operand = at + 1 < high ? program[static_cast<std::size_t>(at + 1 - low)] : 0xFF;
        decoded.push_back(q8isa::decode(opcode, operand, static_cast<std::uint16_t>(at)));
        at += decoded.back().length;
    }
    // An anchor below address 0 stands that many one-byte places before the first instruction.
    std::int64_t anchor_index = anchor < 0 ? anchor : static_cast<std::int64_t>(decoded.size());
    for (std::size_t index = 0; anchor >= 0 && index < decoded.size(); ++index) {
        if (decoded[index].address >= anchor) {
            anchor_index = static_cast<std::int64_t>(index);
            break;
        }
    }
    const cldb::symbol_table& symbols = sources_.table();
    QJsonArray instructions;
    std::string last_path;
    for (std::int64_t index = anchor_index + skip; index < anchor_index + skip + wanted; ++index) {
        if (index < 0 || index >= static_cast<std::int64_t>(decoded.size())) {
            // Outside program memory: placeholders keep the count the client asked for, one byte each
            // with an address of its own (below 0 as negative decimal numbers: -1 is the byte before 0).
            const std::int64_t before = decoded.empty() ? 0 : decoded.front().address;
            const std::int64_t after = decoded.empty() ? 0 : decoded.back().address + decoded.back().length;
            const std::int64_t address =
                index < 0 ? before + index : after + index - static_cast<std::int64_t>(decoded.size());
            instructions.append(QJsonObject{
                {"address", address < 0 ? QString::number(address) : hex(static_cast<unsigned>(address), 4)},
                {"instruction", "??"},
                {"presentationHint", "invalid"}});
            continue;
        }
        const q8isa::instruction& each = decoded[static_cast<std::size_t>(index)];
        char bytes[8];
        if (each.length == 2) {
            std::snprintf(bytes, sizeof bytes, "%02X %02X", each.opcode, each.operand);
        } else {
            std::snprintf(bytes, sizeof bytes, "%02X", each.opcode);
        }
        QJsonObject entry{
            {"address", hex(each.address, 4)},
            {"instructionBytes", bytes},
            {"instruction", QString::fromStdString(q8isa::text(
                                each, [&](std::uint16_t address) { return symbols.label_at(address); }))}};
        if (std::optional<std::string> label = symbols.label_at(each.address)) {
            entry.insert("symbol", QString::fromStdString(*label));
        }
        if (std::optional<source_position> where = sources_.position_of(each.address)) {
            entry.insert("line", where->line);
            if (where->path != last_path) {
                entry.insert("location", QJsonObject{{"name", QString::fromStdString(where->name)},
                                                     {"path", QString::fromStdString(where->path)}});
                last_path = where->path;
            }
        }
        instructions.append(entry);
    }
    out_.respond(request, QJsonObject{{"instructions", instructions}});
}

} // namespace q8dap
