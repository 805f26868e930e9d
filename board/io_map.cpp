// The chip model's IO map: covered roles by name, and the chip description's port rows.
#include "board/io_map.h"

#include <q8/default_modules.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace q8board {

namespace {

// Each character passes through unsigned char, because std::toupper needs a value representable as
// one.
std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// "0x24", "24h", "36": a number up to FFh.
std::optional<std::uint8_t> parse_address(std::string_view text) {
    text = trim(text);
    int base = 10;
    // The "0x" prefix needs a digit after it: "0x" alone is parsed as decimal and fails, as does a
    // lone "h".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        text.remove_suffix(1);
        base = 16;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Rejects empty text, trailing characters and values above 0xFF; from_chars reports overflow,
    // so a huge number fails rather than wrapping. For example, "24h" and "0x24" give 36, while
    // "100h" fails.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 0xFF) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

IoMap::IoMap(std::vector<IoRegisterName> registers) {
    for (auto& entry : registers) {
        // Names are upper-cased before storage, so roles and look-ups ignore case. An address
        // already taken skips the entry entirely, even when its name is a covered role.
        entry.name = upper(entry.name);
        bool taken = std::any_of(registers_.begin(), registers_.end(),
                                 [&](const IoRegisterName& r) { return r.address == entry.address; });
        if (taken) {
            continue;
        }
        registers_.push_back(entry);
        const std::string& name = entry.name;
        const std::uint8_t address = entry.address;
        // A port role is P, a digit below port_count, then an underscore; for example, "P2_MODE1"
        // sets port_mode1_[2], while "P4_DATA" stays a name only. A later row with the same role
        // at another address overwrites the earlier one.
        if (name.size() >= 3 && name[0] == 'P' && name[1] >= '0' && name[1] < '0' + port_count &&
            name[2] == '_') {
            int port = name[1] - '0';
            std::string_view role = std::string_view(name).substr(3);
            if (role == "DATA") {
                port_data_[port] = address;
            } else if (role == "MODE0") {
                port_mode0_[port] = address;
            } else if (role == "MODE1") {
                port_mode1_[port] = address;
            } else if (role == "IE") {
                port_ie_[port] = address;
            }
        } else if (name == "GLOBAL_IE") {
            global_ie_ = address;
        } else if (name == "TIMER_LO") {
            timer_lo_ = address;
        } else if (name == "TIMER_HI") {
            timer_hi_ = address;
        } else if (name == "WDT_CLR") {
            wdt_clr_ = address;
        } else if (name == "CPU_SCR") {
            cpu_scr_ = address;
        }
    }
}

IoMap IoMap::default_map() {
    std::vector<IoRegisterName> registers;
    for (const auto& port : q8_installation::default_io_ports) {
        registers.push_back({port.name, port.address});
    }
    return IoMap(std::move(registers));
}

std::optional<std::uint8_t> IoMap::address_of(std::string_view name) const {
    std::string wanted = upper(trim(name));
    for (const auto& entry : registers_) {
        // A name match wins over a number, so a register whose name reads as a number is found by
        // its name.
        if (entry.name == wanted) {
            return entry.address;
        }
    }
    // The fallback gets upper-cased text, so "24h" arrives as "24H", which parse_address also
    // accepts.
    return parse_address(wanted);
}

std::string IoMap::name_at(std::uint8_t address) const {
    for (const auto& entry : registers_) {
        if (entry.address == address) {
            return entry.name;
        }
    }
    return {};
}

std::optional<IoMap> io_map_from_chip_description(std::string_view text, std::string& error) {
    std::vector<IoRegisterName> registers;
    int line_number = 0;
    while (!text.empty()) {
        // Every line is counted, skipped ones too, so error messages give the line as it stands in
        // the text.
        std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_number;
        if (line.rfind("port(", 0) != 0) {
            continue;
        }
        std::size_t equals = line.find('=');
        std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
        // The name lies before the first comma and the address between the first and second; later
        // fields are ignored. For example, "port(K)=P0_DATA, 24h ,IO,x" gives P0_DATA at 0x24.
        std::size_t comma = value.find(',');
        std::size_t second = comma == std::string_view::npos ? comma : value.find(',', comma + 1);
        std::string_view name = trim(value.substr(0, comma));
        std::optional<std::uint8_t> address;
        if (comma != std::string_view::npos) {
            address = parse_address(value.substr(
                comma + 1, second == std::string_view::npos ? std::string_view::npos : second - comma - 1));
        }
        // A row without '=' or without a comma has an empty name or no address, and it stops the
        // whole parse.
        if (name.empty() || !address) {
            error = "line " + std::to_string(line_number) + ": a port row needs NAME,ADDRESS (address 0-FFh)";
            return std::nullopt;
        }
        registers.push_back({std::string(name), *address});
    }
    if (registers.empty()) {
        error = "no IO register rows (port(...)=NAME,ADDRESS,...) in the chip description";
        return std::nullopt;
    }
    return IoMap(std::move(registers));
}

} // namespace q8board
