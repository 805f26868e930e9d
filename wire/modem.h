// Modem status bits as the host's port reports them and the simulated board's line drives them (the same
// bit positions as the network line's modem-state byte).
#pragma once

#include <cstdint>

namespace wire {

inline constexpr std::uint8_t modem_cts = 0x10;
inline constexpr std::uint8_t modem_dsr = 0x20;
inline constexpr std::uint8_t modem_ring = 0x40; // the ring indicator: the board's start-up is not over
inline constexpr std::uint8_t modem_carrier_detect = 0x80;

} // namespace wire
