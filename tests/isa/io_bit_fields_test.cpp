// The IO registers' bit fields by name: each register the chip model covers names its bits, values
// split into them, and registers the model leaves as plain storage have none.
#include "isa/io_bit_fields.h"

#include <gtest/gtest.h>

namespace {

TEST(IoBitFields, CoveredRegistersNameTheirBitsAndSplitTheValue) {
    struct expected {
        const char* name;
        unsigned value;
        std::size_t fields;
        const char* line; // one line the text must hold
    };
    const expected cases[] = {
        {"GLOBAL_IE", 0x04, 5, "bit 2  TIMER = 1  (timer overflow interrupt enable (vector 0006h))"},
        {"global_ie", 0x10, 5, "bit 4  PORT = 1"},
        {"GLOBAL_IE", 0x04, 5, "bit 1  TICK = 0"},
        {"P1_IE", 0x01, 8, "bit 0  P1.0 = 1"},
        {"P0_MODE0", 0x80, 8, "bit 7  P0.7 = 1"},
        {"P3_DATA", 0x00, 8, "bit 5  P3.5 = 0"},
        {"CPU_SCR", 0x80, 1, "bit 7  WDR = 1"},
        {"TIMER_HI", 0xA5, 1, "bits 7..0  COUNT[15:8] = 165"},
    };
    for (const expected& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(q8isa::io_bit_fields(each.name).size(), each.fields);
        EXPECT_NE(q8isa::io_bit_fields_text(each.name, each.value).find(each.line), std::string::npos)
            << q8isa::io_bit_fields_text(each.name, each.value);
    }
    // A port register's pins all mean the same: said once, first, not on every line.
    const std::string port = q8isa::io_bit_fields_text("P1_IE", 0x01);
    EXPECT_EQ(port.rfind("raises the port interrupt"), port.find("raises the port interrupt"));
    EXPECT_EQ(port.find("a change of the pin's level"), 0u);
}

TEST(IoBitFields, RegistersTheModelDoesNotCoverHaveNoFields) {
    for (const char* name : {"USB_ADDR", "EP0_COUNT", "P4_DATA", "P0_", "TIMER_IE", "", "P1_DATAX"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(q8isa::io_bit_fields(name).empty());
        EXPECT_EQ(q8isa::io_bit_fields_text(name, 0xFF), "");
    }
}

} // namespace
