// The frame bytes of the serial line: ESC 'C' payload ESC 'E' from host to board, ESC 'R' payload ESC 'E'
// back; a payload byte equal to ESC travels doubled. Both ends code and decode frames with these names.
#pragma once

#include <cstdint>

namespace wire {

inline constexpr std::uint8_t escape = 0x1B;        // ESC: starts every marker, doubled inside a payload
inline constexpr std::uint8_t command_marker = 'C'; // ESC 'C' opens a host-to-board frame
inline constexpr std::uint8_t reply_marker = 'R';   // ESC 'R' opens a board-to-host frame
inline constexpr std::uint8_t end_marker = 'E';     // ESC 'E' closes either

} // namespace wire
