/*
 * Builds each request as the exact word list the engine's command language would make of that
 * command's line, so callers never format command text themselves. Most builders return fixed
 * words. Addresses and register values pass through hex() as lower-case "0x" numbers, and memory
 * indices, counts and byte values pass through decimal(). connect() alone builds a text line and
 * splits it, so the user's port and baud text is cut into words as the typed line would be. A
 * batch is a plain vector of such lists, and append() joins two batches in order.
 */
#include "engine/requests.h"

#include "engine/batch.h"

#include <charconv>

namespace cldb::requests {

namespace {

// "0x" and the lower-case hex digits, as printf's "0x%x" writes them.
std::string hex(std::uint32_t value) {
    char digits[16];
    // to_chars in base 16 writes lower-case digits with no prefix and no padding, and 16 bytes
    // hold the 8 digits of any 32-bit value: 31 gives "1f", so the result is "0x1f", and 0 gives
    // "0x0".
    auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return "0x" + std::string(digits, end);
}

std::string decimal(std::size_t value) {
    return std::to_string(value);
}

const char* kind_word(flash_kind kind) {
    switch (kind) {
    case flash_kind::boot:
        return "boot";
    case flash_kind::firmware:
        return "firmware";
    case flash_kind::usbcode:
        return "usbcode";
    case flash_kind::netlist:
        return "netlist";
    case flash_kind::all:
        return "all";
    }
    // Reached only for a value outside the five enumerators, which then reads as "all".
    return "all";
}

} // namespace

void append(batch& to, const batch& more) {
    to.insert(to.end(), more.begin(), more.end());
}

words connect(std::string_view port, std::string_view baud_rate) {
    // The two spaces after "connect", and the single spaces added between the parts, rebuild the
    // line "connect  PORT BAUD" exactly as the user's console line had it. split_words then treats
    // blanks or emptiness inside the port or baud text as that line always did.
    std::string line = "connect  ";
    line.append(port).append(" ").append(baud_rate);
    return split_words(line);
}

words disconnect() {
    return {"disconnect"};
}

words run() {
    return {"run"};
}

words stop() {
    return {"stop"};
}

words step() {
    return {"step"};
}

words status() {
    return {"status"};
}

words step_into() {
    return {"stepinto"};
}

words step_over() {
    return {"stepover"};
}

words step_out() {
    return {"stepout"};
}

words run_to(std::uint32_t address) {
    return {"runto", hex(address)};
}

words call_stack() {
    return {"callstack"};
}

words zero_counters() {
    return {"zerocounters"};
}

words reg() {
    return {"reg"};
}

words reg_write(std::string_view name, std::uint16_t value) {
    // The 16-bit value is widened for hex() and is not padded: 0x00A5 is sent as "0xa5".
    return {"reg", std::string(name), hex(value)};
}

words lregwrite() {
    return {"lregwrite"};
}

words break_set(std::uint32_t address) {
    return {"break", "set", hex(address)};
}

words break_clear(std::uint32_t address) {
    return {"break", "clear", hex(address)};
}

words break_clear_all() {
    return {"break", "clear", "all"};
}

words breakpoint_read(std::uint32_t address) {
    // The count "1" reads a single byte of the breakpoint area.
    return {"memory", "read", "breakpoint", hex(address), "1"};
}

words memory_read(std::string_view area, std::size_t first, std::size_t count) {
    return {"memory", "read", std::string(area), decimal(first), decimal(count)};
}

words memory_lwrite(std::string_view area, std::size_t first, std::size_t count) {
    return {"memory", "lwrite", std::string(area), decimal(first), decimal(count)};
}

words memory_write(std::string_view area, std::size_t index, std::uint8_t value) {
    // The byte is widened to size_t before decimal(), so 255 is written as the digits "255" and
    // not as a character.
    return {"memory", "write", std::string(area), decimal(index), decimal(value)};
}

words reset() {
    return {"reset"};
}

words resetio() {
    return {"resetio"};
}

words resetemulator() {
    return {"resetemulator"};
}

words version() {
    return {"version"};
}

words header() {
    return {"header"};
}

words pload(std::string_view file) {
    return {"pload", std::string(file)};
}

words flash_status() {
    return {"flash", "status"};
}

words flash_enable() {
    return {"flash", "enable"};
}

words flash_fwrite(flash_kind kind, std::string_view file) {
    return {"flash", "fwrite", kind_word(kind), std::string(file)};
}

} // namespace cldb::requests
