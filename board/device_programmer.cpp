// Requests of the device programmer.
#include "board/device_programmer.h"

#include <algorithm>

#include "board/firmware_protocol.h"

namespace q8board {

namespace {

// Reads two bytes as a big-endian value, so 12h 34h gives 1234h; the caller must pass at least two
// bytes.
std::uint32_t get16(std::span<const std::uint8_t> bytes) {
    return (std::uint32_t{bytes[0]} << 8) | bytes[1];
}

bool package_known(std::uint8_t package) {
    return package == package_28_pin || package == package_48_pin;
}

} // namespace

// Gives the PROM size for a device code; any other code gives nullopt, which both
// insert_blank_part and answer treat as an unknown device.
std::optional<std::size_t> prom_size(std::uint8_t device) {
    switch (device) {
    case device_usb2:
        return 0x1000;
    case device_usb3:
        return 0x2000;
    case device_usb4:
        return 0x4000;
    default:
        return std::nullopt;
    }
}

DeviceProgrammer::DeviceProgrammer() {
    insert_blank_part(device_usb3, package_28_pin);
}

bool DeviceProgrammer::insert_blank_part(std::uint8_t device, std::uint8_t package) {
    auto size = prom_size(device);
    if (!size || !package_known(package)) {
        return false;
    }
    // Replaces whatever part the socket held with an unsecured, fully erased image of FFh bytes;
    // when false is returned the previous part stays in the socket.
    part_ = ProgrammerPart{device, package, std::vector<std::uint8_t>(*size, 0xFF), false};
    return true;
}

// 'P' 'B' / 'P' 'V' dev pkg start(2) end(2); 'P' 'P' dev pkg start(2) end(2) security;
// 'P' 'R' dev pkg address(2) 00h length. Ranges of B, V and P include their end.
std::vector<std::uint8_t> DeviceProgrammer::answer(std::span<const std::uint8_t> request,
                                                   std::span<const std::uint8_t> buffer) {
    if (request.size() < 2) {
        return {reply_malformed};
    }
    namespace form = wire::programmer_form;
    const std::uint8_t kind = request[1];
    // Program requests carry a trailing security byte, so they are nine bytes long; blank check,
    // verify and read are eight.
    const std::size_t expected = kind == form::program ? 9 : 8;
    // The kind is checked before the length, so an unknown kind gets reply_unknown_request
    // whatever its size.
    if (kind != form::blank_check && kind != form::verify && kind != form::program && kind != form::read) {
        return {reply_unknown_request};
    }
    if (request.size() != expected) {
        return {reply_malformed};
    }
    // Codes the programmer does not know are malformed; only known codes that differ from the
    // socket's part get programmer_wrong_part.
    if (!prom_size(request[2]) || !package_known(request[3])) {
        return {reply_malformed};
    }
    if (!part_ || part_->device != request[2] || part_->package != request[3]) {
        return {programmer_wrong_part};
    }
    ProgrammerPart& part = *part_;
    const std::size_t size = part.prom.size();
    const std::uint32_t start = get16(request.subspan(4));

    if (kind == form::read) {
        // A read carries one length byte, and the byte before it must be zero. On a 1000h-byte
        // part, start 0FF0h with length 10h passes (1000h is not above 1000h) and returns the last
        // 16 bytes.
        std::uint32_t length = request[7];
        if (request[6] != 0 || length == 0) {
            return {reply_malformed};
        }
        if (start + length > size) {
            return {reply_out_of_range};
        }
        // The range is checked before security, so an out-of-range read of a secured part reports
        // the range.
        if (part.secured) {
            return {programmer_secured};
        }
        std::vector<std::uint8_t> reply{reply_ok};
        reply.insert(reply.end(), part.prom.begin() + start, part.prom.begin() + start + length);
        return reply;
    }

    const std::uint32_t end = get16(request.subspan(6));
    // The end is inclusive and must lie inside both the PROM and the programmer buffer; start 0 to
    // end 0FFFh covers all 1000h bytes of a USB2 part.
    if (start > end || end >= size || end >= buffer.size()) {
        return {reply_out_of_range};
    }
    auto prom = std::span(part.prom).subspan(start, end - start + 1);
    auto source = buffer.subspan(start, end - start + 1);
    switch (kind) {
    case form::blank_check:
        // Blank check looks only at the part, never at the buffer or the security flag.
        return {std::all_of(prom.begin(), prom.end(), [](std::uint8_t b) { return b == 0xFF; })
                    ? reply_ok
                    : programmer_not_blank};
    case form::verify:
        if (part.secured) {
            return {programmer_secured};
        }
        return {std::equal(prom.begin(), prom.end(), source.begin()) ? reply_ok : programmer_verify_failed};
    default: { // form::program
        const std::uint8_t security = request[8];
        if (security > 1) {
            return {reply_malformed};
        }
        if (part.secured) {
            return {programmer_secured};
        }
        // An EPROM cell only goes from 1 to 0: the part ends up with what the bits allow.
        bool all_written = true;
        // Each byte becomes part AND source: part 0Fh with source 03h gives 03h, a match; part 0Fh
        // with source F0h gives 00h, a mismatch. Bytes already cleared stay cleared even when the
        // reply is a failure.
        for (std::size_t i = 0; i < prom.size(); ++i) {
            prom[i] &= source[i];
            all_written = all_written && prom[i] == source[i];
        }
        if (!all_written) {
            return {programmer_program_failed};
        }
        // Security is set only after the whole range matched, so a failed program leaves the
        // secured flag as it was.
        part.secured = security == 1;
        return {reply_ok};
    }
    }
}

} // namespace q8board
