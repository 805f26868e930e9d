// The bit fields of the IO registers the simulated chip's model defines, by register name: what each bit
// of GLOBAL_IE, a port's data, mode and interrupt-enable registers and CPU_SCR means (docs/q8-cpu.md).
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace q8isa {

struct io_bit_field {
    int bit = 0;       // lowest bit of the field
    int width = 1;     // bits
    std::string name;  // "TIMER", "P1.3"
    std::string about; // what the bit does
};

// The fields of register `name` (letter case ignored), lowest bit first; empty when the model defines none.
inline std::vector<io_bit_field> io_bit_fields(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::vector<io_bit_field> fields;
    if (upper == "GLOBAL_IE") {
        fields = {{0, 1, "USB_RESET", "USB bus reset interrupt enable (vector 0002h)"},
                  {1, 1, "TICK", "tick interrupt enable, every 1024 timer counts (vector 0004h)"},
                  {2, 1, "TIMER", "timer overflow interrupt enable (vector 0006h)"},
                  {3, 1, "ENDPOINT", "USB endpoint interrupt enable (vector 0008h)"},
                  {4, 1, "PORT", "port pin change interrupt enable (vector 000Ah)"}};
    } else if (upper == "CPU_SCR") {
        fields = {{7, 1, "WDR", "set by a watchdog reset; the firmware clears it by writing 0"}};
    } else if (upper.size() >= 4 && upper[0] == 'P' && upper[1] >= '0' && upper[1] <= '3' &&
               upper[2] == '_') {
        const std::string_view role = std::string_view(upper).substr(3);
        const char* about =
            role == "DATA"    ? "output latch (written), pin level (read)"
            : role == "MODE0" ? "mode bit 0 (with MODE1: 00 quasi-bidirectional, 01 push-pull, "
                                "10 input pull-up, 11 input pull-down)"
            : role == "MODE1" ? "mode bit 1 (with MODE0: 00 quasi-bidirectional, 01 push-pull, "
                                "10 input pull-up, 11 input pull-down)"
            : role == "IE"    ? "a change of the pin's level raises the port interrupt"
                              : nullptr;
        if (about) {
            for (int bit = 0; bit < 8; ++bit) {
                fields.push_back({bit, 1, std::string("P") + upper[1] + "." + std::to_string(bit), about});
            }
        }
    } else if (upper == "TIMER_LO" || upper == "TIMER_HI") {
        fields = {{0, 8, upper == "TIMER_LO" ? "COUNT[7:0]" : "COUNT[15:8]",
                   "the free-running timer, one count every 12 cycles (read only)"}};
    } else if (upper == "WDT_CLR") {
        fields = {{0, 8, "CLEAR", "any write restarts the watchdog"}};
    }
    return fields;
}

// One line per field with its part of `value` ("bit 2  TIMER = 1  (timer overflow ...)"); when every field
// means the same for its own pin, that meaning comes once, first. Empty when the model defines no fields.
inline std::string io_bit_fields_text(std::string_view name, unsigned value) {
    const std::vector<io_bit_field> fields = io_bit_fields(name);
    if (fields.empty()) {
        return {};
    }
    bool one_meaning = fields.size() > 1;
    for (const io_bit_field& field : fields) {
        one_meaning = one_meaning && field.about == fields.front().about;
    }
    std::string text = one_meaning ? fields.front().about + "\n" : std::string();
    for (const io_bit_field& field : fields) {
        const unsigned mask = (1u << field.width) - 1;
        const unsigned part = (value >> field.bit) & mask;
        text += field.width == 1 ? "bit " + std::to_string(field.bit)
                                 : "bits " + std::to_string(field.bit + field.width - 1) + ".." +
                                       std::to_string(field.bit);
        text += "  " + field.name + " = " + std::to_string(part);
        if (!one_meaning) {
            text += "  (" + field.about + ")";
        }
        text += "\n";
    }
    text.pop_back();
    return text;
}

} // namespace q8isa
