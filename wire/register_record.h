// The register record that the registers, stop and step requests return: status, A, B, X, DSP, the
// 16-bit PC field (low byte first: PC in bits 0-13, Z in bit 14, C in bit 15), PSP. One decoder for all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wire {

inline constexpr std::size_t register_record_size = 8;

// The PC field's parts.
inline constexpr std::uint16_t pc_address_mask = 0x3FFF;
inline constexpr std::uint16_t pc_zero_flag = 0x4000;
inline constexpr std::uint16_t pc_carry_flag = 0x8000;

struct register_record {
    std::uint8_t status = 0;
    std::uint8_t a = 0, b = 0, x = 0, dsp = 0, psp = 0;
    std::uint16_t pc_field = 0; // as the board sends it, Z and C included

    constexpr std::uint16_t pc() const { return pc_field & pc_address_mask; }
    constexpr bool zero() const { return (pc_field & pc_zero_flag) != 0; }
    constexpr bool carry() const { return (pc_field & pc_carry_flag) != 0; }
    bool operator==(const register_record&) const = default;
};

constexpr std::uint16_t make_pc_field(std::uint16_t pc, bool zero, bool carry) {
    return static_cast<std::uint16_t>((pc & pc_address_mask) | (zero ? pc_zero_flag : 0) |
                                      (carry ? pc_carry_flag : 0));
}

// `bytes` holds register_record_size bytes.
constexpr register_record decode_registers(const std::uint8_t* bytes) {
    register_record record;
    record.status = bytes[0];
    record.a = bytes[1];
    record.b = bytes[2];
    record.x = bytes[3];
    record.dsp = bytes[4];
    record.pc_field = static_cast<std::uint16_t>(bytes[5] | (bytes[6] << 8));
    record.psp = bytes[7];
    return record;
}

constexpr std::array<std::uint8_t, register_record_size> encode_registers(const register_record& record) {
    return {record.status,
            record.a,
            record.b,
            record.x,
            record.dsp,
            static_cast<std::uint8_t>(record.pc_field & 0xFF),
            static_cast<std::uint8_t>(record.pc_field >> 8),
            record.psp};
}

} // namespace wire
