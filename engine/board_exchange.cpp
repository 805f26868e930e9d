/*
 * Helpers for the board commands. exchange frames one request and reads the reply, and whole_reply
 * and reply_status decide whether that reply arrived whole. The register helpers turn an 8-byte
 * record into the shared shadow and into a status line. The print helpers write to the stream they
 * are given, while reply_status prints to the context's console.
 */
#include "engine/board_exchange.h"

#include "base/protocol.h"

#include <cstring>
#include <iomanip>

namespace cldb {

std::size_t exchange(host_stream& stream, std::initializer_list<std::uint8_t> request, std::uint8_t* reply,
                     std::size_t maximum) {
    stream.send(request);
    stream.flush();
    return stream.read(reply, maximum);
}

bool whole_reply(host_stream& stream, std::size_t received, std::size_t expected) {
    // A reply counts as whole only if enough bytes came and the stream also reports the frame
    // complete.
    return received >= expected && stream.reply_complete();
}

std::string printable_board_text(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (char character : text) {
        auto byte = static_cast<unsigned char>(character);
        // Example: ESC (0x1B) becomes \x1b, high nibble first, using the lowercase digit table.
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\t') {
            shown += character;
        } else {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0x0F];
        }
    }
    return shown;
}

void print_no_reply_line(std::ostream& out, const std::string& command_name) {
    out << command_name << ": no complete reply from the board\n";
}

std::int32_t reply_status(engine_context& context, std::size_t received, const std::uint8_t* reply,
                          const std::string& command_name) {
    if (!whole_reply(context.connection(), received, 1)) {
        print_no_reply_line(context.console(), command_name);
        return -1;
    }
    // The status byte is read as signed, so 0xFE gives -2.
    return static_cast<std::int8_t>(reply[0]);
}

void update_register_shadow(engine_context& context, const std::uint8_t* record) {
    memory_map& shared = context.record();
    std::memcpy(shared.raw_registers.data(), record, shared.raw_registers.size());
    // Decoding before notifying lets a listener woken by the notification read decoded registers,
    // not only the raw bytes.
    shared.decode_registers();
    context.notify(notify_registers);
}

bool exchange_register_record(engine_context& context, std::uint8_t first, std::uint8_t second,
                              std::uint8_t* reply) {
    host_stream& stream = context.connection();
    // The request is just the two bytes given. On a short or missing reply the shadow keeps its
    // old contents and no notification is posted.
    if (!whole_reply(stream, exchange(stream, {first, second}, reply, 8), 8)) {
        return false;
    }
    update_register_shadow(context, reply);
    return true;
}

void print_record_result(std::ostream& out, bool answered, const std::uint8_t* record,
                         const std::string& command_name) {
    if (answered) {
        print_status_line(out, record);
    } else {
        print_no_reply_line(out, command_name);
    }
}

void print_status_line(std::ostream& out, const std::uint8_t* record) {
    auto hex = [&](unsigned value, int digits) -> std::ostream& {
        return out << std::setw(digits) << std::setfill('0') << value;
    };
    out << std::hex << "status: 0x";
    hex(record[0], 2) << "  A: 0x";
    hex(record[1], 2) << "  B: 0x";
    hex(record[2], 2) << "  X: 0x";
    hex(record[3], 2) << "  DSP: 0x";
    hex(record[4], 2) << "  PC: 0x";
    // PC is stored low byte first, so bytes 0x34 then 0x12 give 0x1234.
    hex(record[5] + 256u * record[6], 4) << "  PSP: 0x";
    hex(record[7], 2) << "\n";
    out << std::setfill(' ');
}

void board_command_unavailable(const command_base& command) {
    throw CldbException("the board exchange of \"" + command.name() + "\" is not available in this build");
}

} // namespace cldb
