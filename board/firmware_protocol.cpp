// Request dispatch of the firmware mode.
#include "board/firmware_protocol.h"

#include <cstdio>

namespace q8board {

namespace {

namespace area = wire::area;

// Most replies consist of the status byte alone.
std::vector<std::uint8_t> only(std::uint8_t status) {
    return {status};
}

// Appends four bytes, most significant first: 01020304h becomes 01 02 03 04.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Reads three bytes as a big-endian value, at most FFFFFFh; memory addresses and the oscillator
// frequency both use it.
std::uint32_t address24(std::span<const std::uint8_t> bytes) {
    return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
}

} // namespace

// The status byte is followed by the raw text bytes with no terminator, so "abc" gives a four-byte
// reply.
std::vector<std::uint8_t> text_reply(std::uint8_t status, std::string_view text) {
    std::vector<std::uint8_t> out(text.size() + 1);
    out[0] = status;
    std::copy(text.begin(), text.end(), out.begin() + 1);
    return out;
}

// chip_ is built on the same target; target_ and boot_button_ are references, so both must outlive
// this object, and writes to the boot button reach the caller's flag.
FirmwareProtocol::FirmwareProtocol(Target& target, bool& boot_button)
    : target_(target), boot_button_(boot_button), chip_(target) {}

std::vector<std::uint8_t> FirmwareProtocol::answer(std::span<const std::uint8_t> request) {
    // An empty payload has no request code, so it is reported as malformed rather than unknown.
    if (request.empty()) {
        return only(reply_malformed);
    }
    switch (request[0]) {
    case wire::request::run_control:
        return run_control(request);
    case wire::request::registers:
        return registers(request);
    case wire::request::breakpoint:
        return breakpoints(request);
    case wire::request::version:
        // Version and status take no arguments; any extra byte makes the request malformed.
        return request.size() == 1 ? text_reply(reply_ok, version_text()) : only(reply_malformed);
    case wire::request::status:
        return request.size() == 1 ? status() : only(reply_malformed);
    case wire::request::reload_fpga:
        if (request.size() != 1) {
            return only(reply_malformed);
        }
        // The netlist is reloaded first, then the target is reset, so the target restarts on the
        // reloaded configuration.
        target_.reload_netlist();
        target_.reset();
        return text_reply(reply_ok, "fpga configured from flash");
    case wire::request::reset:
        return resets(request);
    case wire::request::header:
        return header(request);
    case wire::request::interrupt:
    case wire::request::watchdog:
    case wire::request::freeze:
        return option(request);
    case wire::request::oscillator:
        return oscillator(request);
    case wire::request::boot_button:
        if (request.size() != 2) {
            return only(reply_malformed);
        }
        // Any non-zero byte holds the button; zero releases it.
        boot_button_ = request[1] != 0;
        return only(reply_ok);
    case wire::request::programmer:
        // The programmer receives the whole payload, including the request code, and reads its own
        // kind from byte 1; the programmer area of target memory serves as its source buffer.
        return target_.programmer.answer(request, target_.memory.area(area::programmer));
    case wire::request::chip:
        return chip_.answer(request);
    case wire::request::memory:
        // The form byte selects read or write; a missing or other form is an unknown request.
        if (request.size() >= 2 && request[1] == wire::memory_form::read) {
            return memory_read(request);
        }
        if (request.size() >= 2 && request[1] == wire::memory_form::write) {
            return memory_write(request);
        }
        return only(reply_unknown_request);
    default:
        return only(reply_unknown_request);
    }
}

std::string FirmwareProtocol::version_text() const {
    std::uint8_t major = 0, minor = 0;
    auto table = target_.flash.module_table();
    // Row 3 of the module table supplies the firmware version; with three rows or fewer the text
    // shows 00.00.
    if (table.size() > 3) {
        major = table[3].major;
        minor = table[3].minor;
    }
    char text[160];
    // snprintf truncates anything past the 160-byte buffer, so the returned string never overflows
    // it.
    std::snprintf(
        text, sizeof text,
        "Q8 SIMULATED BOARD,PLATFORM PB0001,01.00,FIRMWARE %02X.%02X,0001,NONE,%u HZ,SERIAL 000001\n", major,
        minor, target_.clock_hz());
    return text;
}

std::vector<std::uint8_t> FirmwareProtocol::register_record(std::uint8_t status) const {
    const Registers& r = target_.cpu.registers();
    // The status byte is followed by a register snapshot encoded by wire::encode_registers; halt,
    // step, register read and every register write reply with it.
    auto bytes = wire::encode_registers({.status = status,
                                         .a = r.a,
                                         .b = r.b,
                                         .x = r.x,
                                         .dsp = r.dsp,
                                         .psp = r.psp,
                                         .pc_field = r.pc_field()});
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> FirmwareProtocol::run_control(std::span<const std::uint8_t> request) {
    if (request.size() != 2) {
        return only(reply_malformed);
    }
    // Halt and step reply with the register record taken after the action; run replies with the
    // status byte alone.
    switch (request[1]) {
    case wire::run_form::halt:
        target_.stop();
        return register_record(reply_ok);
    case wire::run_form::step:
        target_.step();
        return register_record(reply_ok);
    case wire::run_form::run:
        target_.run();
        return only(reply_ok);
    default:
        return only(reply_unknown_request);
    }
}

std::vector<std::uint8_t> FirmwareProtocol::registers(std::span<const std::uint8_t> request) {
    namespace form = wire::register_form;
    // A register read is exactly two bytes; a write is three bytes: form, then value.
    if (request.size() == 2 && request[1] == form::read) {
        return register_record(reply_ok);
    }
    // A read form at the wrong length is malformed; any other form at a length other than three is
    // unknown.
    if (request.size() != 3) {
        return request.size() >= 2 && request[1] == form::read ? only(reply_malformed)
                                                               : only(reply_unknown_request);
    }
    Registers& r = target_.cpu.registers();
    std::uint8_t value = request[2];
    // The old PC is read first, so writing one half keeps the other: with PC 1234h, pc_low 56h
    // gives 1256h and pc_high 56h gives 5634h.
    std::uint16_t pc = r.pc_field();
    switch (request[1]) {
    case form::a:
        r.a = value;
        break;
    case form::b:
        r.b = value;
        break;
    case form::x:
        r.x = value;
        break;
    case form::psp:
        r.psp = value;
        break;
    case form::dsp:
        r.dsp = value;
        break;
    case form::pc_low:
        r.set_pc_field(static_cast<std::uint16_t>((pc & 0xFF00) | value));
        break;
    case form::pc_high:
        r.set_pc_field(static_cast<std::uint16_t>((pc & 0x00FF) | (value << 8)));
        break;
    default:
        return only(reply_unknown_request);
    }
    return register_record(reply_ok);
}

std::vector<std::uint8_t> FirmwareProtocol::breakpoints(std::span<const std::uint8_t> request) {
    namespace form = wire::breakpoint_form;
    // clear_all is two bytes; set and clear are four bytes and carry a big-endian 16-bit address.
    if (request.size() == 2 && request[1] == form::clear_all) {
        target_.memory.breakpoints.clear();
        return only(reply_ok);
    }
    // A known form at the wrong length is malformed; an unknown form, or no form at all, is an
    // unknown request.
    if (request.size() != 4 || (request[1] != form::set && request[1] != form::clear)) {
        return request.size() >= 2 &&
                       (request[1] == form::set || request[1] == form::clear || request[1] == form::clear_all)
                   ? only(reply_malformed)
                   : only(reply_unknown_request);
    }
    unsigned address = (unsigned{request[2]} << 8) | request[3];
    // The flag selects setting (set) or clearing (clear); a false result from the breakpoint table
    // is reported as out of range.
    if (!target_.memory.breakpoints.set(address, request[1] == form::set)) {
        return only(reply_out_of_range);
    }
    return only(reply_ok);
}

std::vector<std::uint8_t> FirmwareProtocol::status() const {
    // Status word, then the cycle counter (low 32 bits) and the PC field, all most significant first.
    std::vector<std::uint8_t> out{reply_ok};
    put32(out, target_.status_word());
    put32(out, static_cast<std::uint32_t>(target_.cpu.cycles()));
    std::uint16_t pc = target_.cpu.registers().pc_field();
    out.push_back(static_cast<std::uint8_t>(pc >> 8));
    out.push_back(static_cast<std::uint8_t>(pc & 0xFF));
    return out;
}

std::vector<std::uint8_t> FirmwareProtocol::resets(std::span<const std::uint8_t> request) {
    if (request.size() != 2) {
        return only(reply_malformed);
    }
    if (request[1] == wire::reset_form::target) {
        target_.reset();
        return text_reply(reply_ok, "target reset");
    }
    if (request[1] == wire::reset_form::io) {
        target_.reset_io();
        return text_reply(reply_ok, "io reset");
    }
    return only(reply_unknown_request);
}

std::vector<std::uint8_t> FirmwareProtocol::header(std::span<const std::uint8_t> request) const {
    // The letter must name a module slot, otherwise the request is malformed; a valid slot with no
    // header in flash gives reply_module_missing.
    if (request.size() != 2 || module_slot_for_letter(static_cast<char>(request[1])) == nullptr) {
        return only(reply_malformed);
    }
    auto header = target_.flash.header(static_cast<char>(request[1]));
    if (!header) {
        return only(reply_module_missing);
    }
    std::vector<std::uint8_t> out{reply_ok};
    out.insert(out.end(), header->begin(), header->end());
    return out;
}

// interrupt, watchdog and freeze share this handler. answer dispatches only those three codes
// here, so the switch on request[0] needs no default.
std::vector<std::uint8_t> FirmwareProtocol::option(std::span<const std::uint8_t> request) {
    if (request.size() != 2 || (request[1] != wire::option_on && request[1] != wire::option_off)) {
        return only(reply_malformed);
    }
    bool on = request[1] == wire::option_on;
    switch (request[0]) {
    case wire::request::interrupt:
        target_.interrupt_enabled = on;
        break;
    case wire::request::watchdog:
        target_.watchdog_enabled = on;
        break;
    case wire::request::freeze:
        target_.freeze_enabled = on;
        break;
    }
    return only(reply_ok);
}

std::vector<std::uint8_t> FirmwareProtocol::oscillator(std::span<const std::uint8_t> request) {
    namespace form = wire::oscillator_form;
    if (request.size() == 2 && request[1] == form::internal) {
        target_.external_oscillator = false;
        return only(reply_ok);
    }
    if (request.size() == 2 && request[1] == form::external) {
        target_.external_oscillator = true;
        return only(reply_ok);
    }
    if (request.size() == 5 && request[1] == form::frequency) {
        // The frequency is three big-endian bytes, so 01h 86h A0h means 100000 Hz; zero is
        // refused.
        std::uint32_t hertz = address24(request.subspan(2));
        if (hertz == 0) {
            return only(reply_malformed);
        }
        target_.external_oscillator_hz = hertz;
        return only(reply_ok);
    }
    // A known form at the wrong length is malformed; anything else is an unknown request.
    return request.size() >= 2 && (request[1] == form::internal || request[1] == form::external ||
                                   request[1] == form::frequency)
               ? only(reply_malformed)
               : only(reply_unknown_request);
}

std::vector<std::uint8_t> FirmwareProtocol::memory_read(std::span<const std::uint8_t> request) const {
    if (request.size() != 7) {
        return only(reply_malformed);
    }
    // The area letter is in byte 2. An empty span means the area is unknown, so an area of size
    // zero is reported the same way.
    auto area = target_.memory.area(static_cast<char>(request[2]));
    if (area.empty()) {
        return only(reply_unknown_area);
    }
    std::size_t address = address24(request.subspan(3));
    // A count byte of 0 means 256, because one byte cannot carry 256.
    std::size_t count = request[6] == 0 ? 256 : request[6];
    // Comparing against the remaining room avoids overflow. In a 1000h-byte area, address 0FF0h
    // with count 10h ends exactly at the end and passes.
    if (address > area.size() || count > area.size() - address) {
        return only(reply_out_of_range);
    }
    // Status, the data, then a checksum byte that makes the data and itself add up to 0.
    std::vector<std::uint8_t> out{reply_ok};
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(area[address + i]);
        sum += area[address + i];
    }
    // The checksum is the negated sum truncated to a byte: data 01 02 03 sums to 6, giving FAh,
    // and 6 + FAh = 100h, which is 0 in a byte.
    out.push_back(static_cast<std::uint8_t>(-sum));
    return out;
}

std::vector<std::uint8_t> FirmwareProtocol::memory_write(std::span<const std::uint8_t> request) {
    // The layout is request code, form, area letter, three address bytes, 0 to 128 data bytes, and
    // a checksum byte last; seven bytes means no data.
    if (request.size() < 7 || request.size() > 7 + 128) {
        return only(reply_malformed);
    }
    unsigned sum = 0;
    // The sum covers every byte, the request code and form included, so the whole request must add
    // up to 0 modulo 256.
    for (std::uint8_t byte : request) {
        sum += byte;
    }
    if ((sum & 0xFF) != 0) {
        return only(reply_checksum_error);
    }
    auto area = target_.memory.area(static_cast<char>(request[2]));
    if (area.empty()) {
        return only(reply_unknown_area);
    }
    std::size_t address = address24(request.subspan(3));
    // The data lies between the address and the trailing checksum byte.
    auto data = request.subspan(6, request.size() - 7);
    // Checked in the same overflow-free way as a read; a zero-length write exactly at the area's
    // end passes and copies nothing.
    if (address > area.size() || data.size() > area.size() - address) {
        return only(reply_out_of_range);
    }
    std::copy(data.begin(), data.end(), area.begin() + static_cast<std::ptrdiff_t>(address));
    return only(reply_ok);
}

} // namespace q8board
