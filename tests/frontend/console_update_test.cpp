// A firmware and a netlist update typed into `nimbrel --console` against the simulated board held in
// its flash monitor: both writes pass the board's CRC check, and "goto" then starts the new firmware.
#include "base/mbin_header.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

using bytes = std::vector<std::uint8_t>;

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string firmware_text() {
    std::string text = s_record_line('0', 0, {'V', 'E', 'R', '=', '0', '3', '.', '0', '1'}) + "\n";
    const bytes data = counting_bytes(0x400, 0x11);
    for (std::size_t at = 0; at < data.size(); at += 32)
        text +=
            s_record_line('2', 0x4200 + std::uint32_t(at), bytes(data.begin() + at, data.begin() + at + 32)) +
            "\n";
    return text + "S9030000FC\n";
}

std::string netlist_text() {
    std::string text;
    const char* names[3] = {" NANO", "MICRO", " FPGA"};
    for (int part = 0; part < 3; ++part) {
        bytes body = counting_bytes(0x200 + 0x100 * std::size_t(part), std::uint8_t(part));
        auto header = cldb::MBinHeader::compose(names[part], "CONSOL", "NET", 4, 2, body);
        text.append(header.begin(), header.end());
        text.append(body.begin(), body.end());
    }
    return text;
}

} // namespace

TEST(ConsoleUpdate, FirmwareAndNetlistInTheFlashMonitor) {
    scratch_file firmware("fw.s28", firmware_text());
    const std::string folder = firmware.path().substr(0, firmware.path().rfind('/'));
    std::ofstream(folder + "/net.bin", std::ios::binary) << netlist_text();
    // The boot button held through a reset brings the board up in its flash monitor.
    std::ofstream(folder + "/session.cldb")
        << "connect SIM 57600\n"
           "generic K 1\n"
           "resetemulator\n"
           "flash status\n"
           "flash fwrite firmware "
        << firmware.path() << "\nflash fwrite netlist " << folder << "/net.bin\nflash goto 0x4600\nversion\n";
    // The maintenance log goes into the test's folder, where its two lines are checked.
    const std::string command = "XDG_DATA_HOME='" + folder +
                                "' NIMBREL_CLOCK_FACTOR=20 '" NIMBREL_PROGRAM "' --console '" + folder +
                                "/session.cldb' >'" + folder + "/out.txt' 2>'" + folder + "/err.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = read_text(folder + "/out.txt");
    EXPECT_EQ(read_text(folder + "/err.txt"), "");
    // status, the two writes (CRC checked by the board, table rewritten) and goto.
    std::size_t successes = 0;
    for (std::size_t at = out.find("return flash status 1"); at != std::string::npos;
         at = out.find("return flash status 1", at + 1))
        ++successes;
    EXPECT_EQ(successes, 4u) << out;
    EXPECT_EQ(out.find("return flash status -1"), std::string::npos) << out;
    // Only the firmware answers "version" with its text (the monitor stays silent): the board left the
    // monitor for the new firmware, whose version the text names.
    EXPECT_NE(out.find("version reply status 0 Q8"), std::string::npos) << out;
    EXPECT_NE(out.find("FIRMWARE 03.01"), std::string::npos) << out;
    const std::string log =
        read_text(folder + "/Tarvane Rorurirevaver/tarvane xr5207 debugger/maintenance.log");
    EXPECT_NE(log.find("operation=flash fwrite firmware\tport=SIM\t"), std::string::npos) << log;
    EXPECT_NE(log.find("after=boot code 01.00, firmware 03.01"), std::string::npos) << log;
    EXPECT_NE(log.find("operation=flash fwrite netlist"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}
