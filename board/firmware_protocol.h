// The board's firmware mode: answers every emulator request (run control, registers, breakpoints,
// version, status, headers, resets, options, memory packets) by acting on the target.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/chip_protocol.h"
#include "board/target.h"
#include "wire/requests.h"

namespace q8board {

// Status bytes of the board's replies (first data byte).
inline constexpr std::uint8_t reply_ok = wire::reply::ok;
inline constexpr std::uint8_t reply_unknown_request = wire::reply::unknown_request;
inline constexpr std::uint8_t reply_malformed = wire::reply::malformed; // wrong length or argument
inline constexpr std::uint8_t reply_checksum_error = wire::reply::checksum_error;
inline constexpr std::uint8_t reply_out_of_range = wire::reply::out_of_range;
inline constexpr std::uint8_t reply_module_missing = wire::reply::module_missing;
inline constexpr std::uint8_t reply_unknown_area = wire::reply::unknown_area;

class FirmwareProtocol {
public:
    // `boot_button` is the board's boot button, which its own raw request "K" n holds (n not 0) or
    // releases.
    FirmwareProtocol(Target& target, bool& boot_button);

    // The reply data (status byte first) for one request payload.
    std::vector<std::uint8_t> answer(std::span<const std::uint8_t> request);

    // The board's version text: eight comma-separated pieces.
    std::string version_text() const;

private:
    std::vector<std::uint8_t> run_control(std::span<const std::uint8_t> request);
    std::vector<std::uint8_t> registers(std::span<const std::uint8_t> request);
    std::vector<std::uint8_t> breakpoints(std::span<const std::uint8_t> request);
    std::vector<std::uint8_t> status() const;
    std::vector<std::uint8_t> resets(std::span<const std::uint8_t> request);
    std::vector<std::uint8_t> header(std::span<const std::uint8_t> request) const;
    std::vector<std::uint8_t> option(std::span<const std::uint8_t> request);
    std::vector<std::uint8_t> oscillator(std::span<const std::uint8_t> request);
    std::vector<std::uint8_t> memory_read(std::span<const std::uint8_t> request) const;
    std::vector<std::uint8_t> memory_write(std::span<const std::uint8_t> request);
    std::vector<std::uint8_t> register_record(std::uint8_t status) const;

    Target& target_;
    bool& boot_button_;
    ChipProtocol chip_;
};

// Request and reply texts the board's replies carry.
std::vector<std::uint8_t> text_reply(std::uint8_t status, std::string_view text);

} // namespace q8board
