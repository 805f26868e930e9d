// "Is this the simulated board" is asked of the line: the SIM line says yes whatever the letter case of
// the name that chose it, another line says no, and a closed port says no.
#include "link/board_lines.h"
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <string>

namespace cldb {
namespace {

// A line to a board somewhere else: everything but the answer to is_simulated() is beside the point.
class other_line : public line_backend {
public:
    void configure(std::int32_t) override {}
    std::size_t write(std::span<const std::uint8_t> bytes) override { return bytes.size(); }
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds) override { return std::nullopt; }
    bool byte_available() override { return false; }
    int modem_status() override { return modem_cts | modem_dsr; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    void discard_input() override {}
    void set_line_event_signal(std::function<void()>) override {}
};

TEST(SimulatedLine, TheLineSaysWhetherItLeadsToTheSimulatedBoard) {
    board_lines lines(50.0);
    for (const char* name : {"SIM", "sim", "Sim", "sIM"}) {
        serial_port port;
        port.set_services({.open_line = [&](const std::string& line) { return lines.open(line); }});
        EXPECT_FALSE(port.is_simulated()) << name;
        port.open(name, 57600);
        EXPECT_TRUE(port.is_simulated()) << name;
        port.close();
        EXPECT_FALSE(port.is_simulated()) << name;
    }
    // A line that is not the board in this process, even behind the name SIM.
    serial_port port;
    port.set_services({.open_line = [](const std::string&) { return std::make_unique<other_line>(); }});
    port.open("SIM", 57600);
    EXPECT_FALSE(port.is_simulated());
}

} // namespace
} // namespace cldb
