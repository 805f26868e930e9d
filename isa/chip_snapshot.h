// What the simulated board tells the debugger about the chip around the CPU ("X" "Q"): each port's pins,
// the pending interrupts and the interrupt just taken, target time. Both sides encode it from here.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace q8isa {

inline constexpr int chip_port_count = 4;

// Interrupt sources by their GLOBAL_IE bit: "usb reset", "tick", "timer", "endpoint", "port".
inline std::string_view interrupt_source_name(int source) {
    static constexpr std::string_view names[] = {"usb reset", "tick", "timer", "endpoint", "port"};
    return source >= 0 && source < 5 ? names[source] : std::string_view{};
}

struct ChipPort {
    bool present = false; // the chip's IO map has the port
    std::uint8_t levels = 0, outputs = 0, latch = 0, driven = 0, outside = 0, mode0 = 0, mode1 = 0;
};

// An interrupt the CPU took and has not returned from: where its return address lies on the program stack.
struct InterruptFrame {
    std::uint8_t stack_address = 0; // RAM address of the entry's low byte
    int source = 0;
    bool operator==(const InterruptFrame&) const = default;
};
inline constexpr std::size_t max_interrupt_frames = 8;

struct ChipSnapshot {
    std::array<ChipPort, chip_port_count> ports;
    std::uint8_t pending = 0;
    int entry_source = -1;  // the target stopped on the vector of this interrupt, just taken
    int last_source = -1;   // the last interrupt taken
    std::uint64_t time = 0; // target cycles since power-up
    std::uint16_t timer = 0;
    std::uint32_t watchdog_expiries = 0;
    bool recording = false;
    std::uint32_t stimulus_left = 0;
    std::vector<InterruptFrame> frames; // innermost last, at most max_interrupt_frames
};

// The fixed part; a count and two bytes per interrupt frame follow.
inline constexpr std::size_t chip_snapshot_size = chip_port_count * 8 + 3 + 8 + 2 + 4 + 1 + 4 + 1;

inline std::vector<std::uint8_t> encode_chip_snapshot(const ChipSnapshot& s) {
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    for (const ChipPort& p : s.ports) {
        out.insert(out.end(), {static_cast<std::uint8_t>(p.present), p.levels, p.outputs, p.latch, p.driven,
                               p.outside, p.mode0, p.mode1});
    }
    out.push_back(s.pending);
    out.push_back(static_cast<std::uint8_t>(s.entry_source < 0 ? 0xFF : s.entry_source));
    out.push_back(static_cast<std::uint8_t>(s.last_source < 0 ? 0xFF : s.last_source));
    put(s.time, 8);
    put(s.timer, 2);
    put(s.watchdog_expiries, 4);
    out.push_back(s.recording ? 1 : 0);
    put(s.stimulus_left, 4);
    const std::size_t frames = std::min(s.frames.size(), max_interrupt_frames);
    out.push_back(static_cast<std::uint8_t>(frames));
    for (std::size_t i = s.frames.size() - frames; i < s.frames.size(); ++i) {
        out.push_back(s.frames[i].stack_address);
        out.push_back(static_cast<std::uint8_t>(s.frames[i].source));
    }
    return out;
}

// The bytes after the reply's status byte; nothing when they are too few.
inline std::optional<ChipSnapshot> decode_chip_snapshot(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < chip_snapshot_size) {
        return std::nullopt;
    }
    ChipSnapshot s;
    std::size_t at = 0;
    auto get = [&](int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 8) | bytes[at++];
        }
        return value;
    };
    for (ChipPort& p : s.ports) {
        p.present = bytes[at] != 0;
        p.levels = bytes[at + 1];
        p.outputs = bytes[at + 2];
        p.latch = bytes[at + 3];
        p.driven = bytes[at + 4];
        p.outside = bytes[at + 5];
        p.mode0 = bytes[at + 6];
        p.mode1 = bytes[at + 7];
        at += 8;
    }
    s.pending = bytes[at++];
    s.entry_source = bytes[at] == 0xFF ? -1 : bytes[at];
    s.last_source = bytes[at + 1] == 0xFF ? -1 : bytes[at + 1];
    at += 2;
    s.time = get(8);
    s.timer = static_cast<std::uint16_t>(get(2));
    s.watchdog_expiries = static_cast<std::uint32_t>(get(4));
    s.recording = bytes[at++] != 0;
    s.stimulus_left = static_cast<std::uint32_t>(get(4));
    const std::size_t frames = bytes[at++];
    if (frames > max_interrupt_frames || bytes.size() < at + 2 * frames) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < frames; ++i, at += 2) {
        s.frames.push_back({bytes[at], bytes[at + 1]});
    }
    return s;
}

} // namespace q8isa
