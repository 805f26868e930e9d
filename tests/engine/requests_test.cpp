// The window's request builders against the command language: every request yields exactly the words
// that the command text the window used to format (printf's "0x%x", decimal numbers) splits into.
#include "engine/batch.h"
#include "engine/requests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace requests = cldb::requests;

namespace {

// The window's own formatting of a command line, as it was done by hand.
template <typename... Values>
std::string line(const char* format, Values... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

struct batch_case {
    const char* what;
    requests::batch built;
    std::string text; // the batch text, split by the language's batch rules
};

std::vector<batch_case> batch_cases() {
    using namespace requests;
    std::vector<batch_case> cases = {
        {"run", {run(), status()}, "run\nstatus\n\f"},
        {"stop", {stop()}, "stop\n\f"},
        {"step", {step()}, "step\n\f"},
        {"debugging",
         {step_into(), step_over(), step_out(), run_to(0x1f), call_stack()},
         "stepinto\nstepover\nstepout\nrunto 0x1f\ncallstack\n\f"},
        {"reset", {reset(), status(), reg()}, "reset\nstatus\nreg\n\n\f"},
        {"reset io", {resetio(), status(), reg()}, "resetio\nstatus\nreg\n\n\f"},
        {"reset emulator",
         {resetemulator(), reset(), version(), header(), status()},
         "resetemulator\nreset\nversion\nheader\nstatus\n\f"},
        {"register refresh", {reg()}, "reg\n"},
        {"register write back", {lregwrite()}, "lregwrite\n"},
        {"status refresh", {status()}, "status\n"},
        {"flash status", {flash_status()}, "flash status"},
        {"flash enable", {flash_enable()}, "flash enable"},
        {"disconnect", {disconnect()}, "disconnect"},
        {"version", {version()}, "version"},
        {"header", {header()}, "header"},
    };
    // Registers: the value masked to 16 bits, in lower-case hex without leading zeros.
    for (std::uint32_t value : {0x0U, 0x1fU, 0xABCU, 0xffffU}) {
        for (const char* name : {"A", "PC", "DSP"}) {
            cases.push_back({"reg write",
                             {reg_write(name, static_cast<std::uint16_t>(value)), reg()},
                             "reg " + std::string(name) + line(" 0x%x\nreg\n\f", value & 0xFFFF)});
        }
    }
    // Breakpoints: set or clear, then the breakpoint byte read back, both addresses in hex.
    for (std::uint32_t address : {0x0U, 0xeU, 0x1fU, 0x3fffU, 0x12345U}) {
        cases.push_back({"break set",
                         {break_set(address), breakpoint_read(address)},
                         line("break set 0x%x\nmemory read breakpoint 0x%x 1\n\f", address, address)});
        cases.push_back({"break clear",
                         {break_clear(address), breakpoint_read(address)},
                         line("break clear 0x%x\nmemory read breakpoint 0x%x 1\n\f", address, address)});
    }
    // Memory areas: the whole area read or written back, counts in decimal.
    for (const char* area : {"data", "program", "fifo", "breakpoint", "io"}) {
        for (std::size_t size :
             {std::size_t{0}, std::size_t{256}, std::size_t{0x2000}, std::size_t{0x8000}}) {
            cases.push_back({"memory read",
                             {memory_read(area, 0, size)},
                             line("memory read %s 0 %d\n", area, static_cast<int>(size))});
            cases.push_back({"memory lwrite",
                             {memory_lwrite(area, 0, size)},
                             line("memory lwrite %s 0 %d\n", area, static_cast<int>(size))});
        }
    }
    // One edited byte: index and value in decimal.
    for (std::size_t index : {std::size_t{0}, std::size_t{5}, std::size_t{17}, std::size_t{0x7fff}}) {
        for (std::uint8_t value :
             {std::uint8_t{0}, std::uint8_t{23}, std::uint8_t{0x12}, std::uint8_t{255}}) {
            cases.push_back(
                {"memory write",
                 {memory_write("data", index, value)},
                 "memory write data " + std::to_string(index) + " " + std::to_string(value) + "\n"});
        }
    }
    // A refresh of several areas, then the status, as one batch.
    requests::batch refresh = {memory_read("fifo", 0, 64), memory_read("io", 0, 256)};
    requests::append(refresh, {reg(), status()});
    cases.push_back({"refresh", refresh, "memory read fifo 0 64\nmemory read io 0 256\nreg\nstatus\n\f"});
    return cases;
}

} // namespace

TEST(Requests, EachBuilderYieldsTheWordsOfTheWindowsCommandText) {
    for (const batch_case& test : batch_cases()) {
        EXPECT_EQ(test.built, cldb::split_batch(test.text)) << test.what << ": " << test.text;
    }
}

// Word lists the window never wrote as text: a file name stays one word, spaces and all.
TEST(Requests, FileNamesStayOneWord) {
    using requests::flash_kind;
    const std::string file = "/tmp/my programs/counter v2.rom";
    EXPECT_EQ(requests::pload(file), (requests::words{"pload", file}));
    const std::pair<flash_kind, const char*> kinds[] = {{flash_kind::boot, "boot"},
                                                        {flash_kind::firmware, "firmware"},
                                                        {flash_kind::usbcode, "usbcode"},
                                                        {flash_kind::netlist, "netlist"},
                                                        {flash_kind::all, "all"}};
    for (const auto& [kind, word] : kinds) {
        EXPECT_EQ(requests::flash_fwrite(kind, file), (requests::words{"flash", "fwrite", word, file}))
            << word;
    }
}

// The connect line was split by the word rule alone: the user's port and baud text, however odd, give
// the same words as before.
TEST(Requests, ConnectSplitsThePortAndBaudTextAsTheLineDid) {
    const std::pair<const char*, const char*> fields[] = {
        {"SIM", "57600"},
        {"COM1", "19200"},
        {"/dev/ttyUSB0", "115200"},
        {"", "57600"},
        {"SIM", ""},
        {"", ""},
        {"my port", "57600"},
        {"  SIM  ", " 57600 "},
        {"SIM", "57600 extra"},
        {"SIM\n", "57600\n"},
    };
    for (const auto& [port, baud] : fields) {
        EXPECT_EQ(requests::connect(port, baud),
                  cldb::split_words("connect  " + std::string(port) + " " + std::string(baud)))
            << "[" << port << "] [" << baud << "]";
    }
    EXPECT_EQ(requests::connect("SIM", "57600"), (requests::words{"connect", "SIM", "57600"}));
    EXPECT_EQ(requests::connect("SIM", ""), (requests::words{"connect", "SIM", ""}));
}
