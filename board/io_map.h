// Where the chip model finds its registers: the fitted chip's IO map (names and addresses from its chip
// description), reduced to the roles the model covers. A role the map does not name stays unmodelled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q8board {

inline constexpr int port_count = 4;

struct IoRegisterName {
    std::string name;
    std::uint8_t address = 0;
};

class IoMap {
public:
    // The covered roles of `registers` ("P0_DATA", "GLOBAL_IE", ...); unknown names are kept for look-up
    // by name only. An address named twice keeps its first name.
    explicit IoMap(std::vector<IoRegisterName> registers = {});

    // The DEFAULT chip's map from the installation data (family B, four ports).
    static IoMap default_map();

    std::optional<std::uint8_t> port_data(int port) const { return port_data_[port]; }
    std::optional<std::uint8_t> port_mode0(int port) const { return port_mode0_[port]; }
    std::optional<std::uint8_t> port_mode1(int port) const { return port_mode1_[port]; }
    std::optional<std::uint8_t> port_ie(int port) const { return port_ie_[port]; }
    std::optional<std::uint8_t> global_ie() const { return global_ie_; }
    std::optional<std::uint8_t> timer_lo() const { return timer_lo_; }
    std::optional<std::uint8_t> timer_hi() const { return timer_hi_; }
    std::optional<std::uint8_t> wdt_clr() const { return wdt_clr_; }
    std::optional<std::uint8_t> cpu_scr() const { return cpu_scr_; }
    bool has_port(int port) const { return port_data_[port].has_value(); }

    // Any register of the map by its name (letter case ignored), or by number ("24h", "0x24", "36").
    std::optional<std::uint8_t> address_of(std::string_view name) const;
    // The map's name for an address, or empty.
    std::string name_at(std::uint8_t address) const;
    const std::vector<IoRegisterName>& registers() const { return registers_; }

private:
    std::vector<IoRegisterName> registers_;
    std::array<std::optional<std::uint8_t>, port_count> port_data_, port_mode0_, port_mode1_, port_ie_;
    std::optional<std::uint8_t> global_ie_, timer_lo_, timer_hi_, wdt_clr_, cpu_scr_;
};

// The IO map of a chip description's text: its "port(KEY)=NAME,ADDRESS,TYPE,TEXT" rows. Returns the map,
// or nothing with `error` set when the text holds no such row or a row is malformed.
std::optional<IoMap> io_map_from_chip_description(std::string_view text, std::string& error);

} // namespace q8board
