// The board's device programmer: a socket holding one part (device, package, PROM image, security),
// served by the firmware's "P" requests: blank check, program from the programmer area, verify, read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace q8board {

// Device and package codes as the requests carry them.
inline constexpr std::uint8_t device_usb2 = '2';
inline constexpr std::uint8_t device_usb3 = '3';
inline constexpr std::uint8_t device_usb4 = '4';
inline constexpr std::uint8_t package_28_pin = 1;
inline constexpr std::uint8_t package_48_pin = 2;

// Status bytes of the programmer's replies beyond those of the firmware mode (00h done, 02h malformed,
// 04h address out of range). A reply other than 00h carries only the status byte.
inline constexpr std::uint8_t programmer_wrong_part = 0x07; // socket empty, or another device or package
inline constexpr std::uint8_t programmer_not_blank = 0x08;
inline constexpr std::uint8_t programmer_verify_failed = 0x09;
inline constexpr std::uint8_t programmer_program_failed = 0x0A; // a bit would have to go from 0 to 1
inline constexpr std::uint8_t programmer_secured = 0x0B;        // a secured part cannot be read back

// PROM bytes of a device, or nothing for a code the programmer does not know.
std::optional<std::size_t> prom_size(std::uint8_t device);

struct ProgrammerPart {
    std::uint8_t device = device_usb3;
    std::uint8_t package = package_28_pin;
    std::vector<std::uint8_t> prom; // erased bytes are FFh
    bool secured = false;
};

class DeviceProgrammer {
public:
    // The socket starts with a blank USB3 part in the 28-pin package.
    DeviceProgrammer();

    // Puts a blank part in the socket; false for an unknown device or package.
    bool insert_blank_part(std::uint8_t device, std::uint8_t package);
    void remove_part() { part_.reset(); }
    const std::optional<ProgrammerPart>& part() const { return part_; }
    std::optional<ProgrammerPart>& part() { return part_; }

    // The reply data (status first) for a "P" request; `buffer` is the programmer memory area.
    std::vector<std::uint8_t> answer(std::span<const std::uint8_t> request,
                                     std::span<const std::uint8_t> buffer);

private:
    std::optional<ProgrammerPart> part_;
};

} // namespace q8board
