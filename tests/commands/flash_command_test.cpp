// The "flash" command group through the engine against a fake monitor: the busy-flag handshake,
// the sub-commands' requests, and "fwrite" of each module kind with its failures.
#include "base/mbin_header.h"
#include "commands/command_groups.h"
#include "engine/memory_map.h"
#include "formats/flash_monitor.h"
#include "tests/support/fake_monitor.h"
#include "tests/support/record_text.h"

#include "q8/default_modules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>

using namespace cldb;
using namespace cldb::testing_support;

namespace {

class monitor_host : public engine_host {
public:
    std::ostream& console() override { return out; }
    engine_clock& clock() override { return fast_clock; }
    std::unique_ptr<line_backend> open_line(const std::string& name) override {
        if (name != "FAKE")
            throw serial_exception(serial_open_failed, 2, "no such port");
        return std::make_unique<monitor_line>(monitor);
    }
    std::ostringstream out;
    accelerated_engine_clock fast_clock{1000.0};
    std::shared_ptr<monitor_state> monitor = std::make_shared<monitor_state>();
};

// An S-record file: an S0 with the version, then data records of 32 bytes from `start`.
std::string srecord_file(char type, std::uint32_t start, const bytes& data) {
    std::string text = s_record_line('0', 0, {'V', 'E', 'R', '=', '0', '2', '.', '0', '5'}) + "\n";
    for (std::size_t at = 0; at < data.size(); at += 32) {
        // Each pass copies at most 32 bytes, and std::min keeps the last piece inside the data:
        // 0x2101 bytes make 264 full records and one of a single byte, while 0xE00 bytes make
        // exactly 112 records.
        bytes piece(data.begin() + at, data.begin() + std::min(data.size(), at + 32));
        // Each record's address is `start` plus the piece's offset; the tests pass type '2'
        // (24-bit S2 addresses) for firmware and type '1' (16-bit S1 addresses) for usbcode.
        text += s_record_line(type, start + std::uint32_t(at), piece) + "\n";
    }
    return text + "S9030000FC\n";
}

// Builds a netlist file of three parts, NANO, MICRO and FPGA, each an MBinHeader followed by its
// body of counting bytes starting at 0, 50 and 100. Only the MICRO body's size varies: the netlist
// test passes 0x901 - 64 and expects the command to report that part as 0x901 bytes.
std::string netlist_file_text(std::size_t micro_body) {
    std::string text;
    const char* names[3] = {" NANO", "MICRO", " FPGA"};
    const std::size_t sizes[3] = {200, micro_body, 0x300};
    for (int part = 0; part < 3; ++part) {
        bytes body = counting_bytes(sizes[part], std::uint8_t(part * 50));
        auto header = cldb::MBinHeader::compose(names[part], "PB02B", "NET", 1, 4, body);
        text.append(header.begin(), header.end());
        text.append(body.begin(), body.end());
    }
    return text;
}

// Before each test the engine is connected to the fake port at 57600, an 8-row factory table is
// installed, and the requests and console text are cleared. Results are read from two places: the
// memory_map `record` (flash_busy, flash_progress, flash_pages_done) and the monitor's flash and
// request log.
class FlashEngine : public ::testing::Test {
protected:
    void SetUp() override {
        engine.start();
        run("connect FAKE 57600");
        // An ASSERT failure in SetUp ends the test before its body runs.
        ASSERT_EQ(record.port_state, 0x8300);
        monitor().install_table(factory_rows(8));
        // Clears the requests and console text so that no test's expectations see anything from
        // the connect.
        clear();
    }
    // Splits the line on whitespace, posts it, and waits up to 60 s for the engine to go idle. A
    // failed ASSERT here returns only from run, so the test goes on and its later checks fail as
    // well.
    void run(const std::string& line) {
        std::istringstream words(line);
        word_list list;
        for (std::string word; words >> word;)
            list.push_back(word);
        cldbmain::post(&engine, list);
        ASSERT_TRUE(engine.wait_until_idle(std::chrono::seconds(60)));
    }
    monitor_state& monitor() { return *host.monitor; }
    // Returns a copy taken under the monitor's mutex, so the caller never reads the vector while
    // the engine's line appends to it.
    std::vector<bytes> requests() {
        std::lock_guard lock(monitor().mutex);
        return monitor().requests;
    }
    void clear() {
        std::lock_guard lock(monitor().mutex);
        monitor().requests.clear();
        host.out.str("");
    }
    // Program requests outside the table's page.
    std::vector<std::uint32_t> programmed_pages() {
        std::vector<std::uint32_t> pages;
        for (const bytes& request : monitor().requests_with(0x03)) {
            // The target address is read big-endian from bytes 1 to 4 of each 0x03 request.
            std::uint32_t address = (request[1] << 24) | (request[2] << 16) | (request[3] << 8) | request[4];
            // Writes to the table's own page are left out, so the count and the first and last
            // pages describe only the module's pages.
            if (address != FlashMCT::table_address)
                pages.push_back(address);
        }
        return pages;
    }
    // Fills the half-open range [start, end) under the monitor's lock.
    void fill_flash(std::uint32_t start, std::uint32_t end, std::uint8_t value) {
        std::lock_guard lock(monitor().mutex);
        std::fill(monitor().flash.begin() + start, monitor().flash.begin() + end, value);
    }

    // `record` and `host` are declared before `engine`, so they are built before the engine that
    // refers to them and destroyed after it.
    memory_map record{"FLASHSHARED"};
    monitor_host host;
    cldbmain engine{host, record, make_command_table()};
};

} // namespace

TEST_F(FlashEngine, SubCommandRequestsAndTheBusyFlag) {
    struct command_case {
        const char* command;
        std::vector<bytes> after_status; // requests after the leading status request
    };
    const command_case cases[] = {
        {"flash baud 9600", {{0x05, 0}}},
        {"flash baud 115200", {{0x05, 3}}},
        // Wrong forms send only the status request, and say so.
        {"flash baud", {}},
        {"flash goto 0x4600", {{0x04, 0, 0, 0x46, 0}}},
        {"flash enable", {{0x07}}},
        {"flash enable now", {}},
        {"flash read 0x100 16", {FmDumpCmd(0x100, 16).request()}},
        {"flash crc 0x10 0x20", {FmCrcCmd(0x10, 0x20).request()}},
        {"flash fwrite firmware", {}},
    };
    for (const auto& test : cases) {
        clear();
        // The busy flag is preset to 7, so reading 1 afterwards shows that this command set it,
        // whether it succeeded or failed.
        record.flash_busy = 7;
        run(test.command);
        // Each command starts with the status request {0x01}, and the case's own requests follow
        // it.
        std::vector<bytes> expected{{0x01}};
        expected.insert(expected.end(), test.after_status.begin(), test.after_status.end());
        EXPECT_EQ(requests(), expected) << test.command;
        EXPECT_EQ(record.flash_busy, 1) << test.command;
        const std::string command = test.command;
        const bool wrong_form =
            command == "flash baud" || command == "flash enable now" || command == "flash fwrite firmware";
        // Cuts the command at the space after its second word: "flash baud 9600" gives "flash
        // baud". "flash baud" has no such space, so find returns npos and the whole string is
        // kept.
        const std::string sub_command = command.substr(0, command.find(' ', 6));
        if (wrong_form) {
            EXPECT_EQ(host.out.str(), sub_command + ": wrong number of words\nreturn flash status -1")
                << test.command;
        } else {
            // What the command read comes first ("read" and "crc" print it).
            EXPECT_TRUE(host.out.str().ends_with("return flash status 1")) << test.command << host.out.str();
        }
    }
    // A wrong kind word or a file that cannot be opened sends nothing more and is reported.
    clear();
    // Neither failure gets past the status request: the unknown kind word is rejected, and so is
    // the missing file.
    run("flash fwrite nothing /no/such/file");
    EXPECT_EQ(requests(), std::vector<bytes>{{0x01}});
    EXPECT_EQ(host.out.str(),
              "flash fwrite: unknown module kind \"nothing\" (all, firmware, usbcode, netlist or "
              "boot)\nreturn flash status -1");
    clear();
    run("flash fwrite firmware /no/such/file");
    EXPECT_EQ(requests(), std::vector<bytes>{{0x01}});
    EXPECT_EQ(host.out.str(), "flash fwrite: cannot open /no/such/file\nreturn flash status -1");
    EXPECT_EQ(record.flash_busy, 1);
    // "crc" with a table index takes the row's range; "mct" reads the whole table.
    clear();
    // A single number is read as a table index; the CRC request uses row 2's start and end from
    // the factory table.
    run("flash crc 2");
    auto row = factory_rows(8)[2];
    EXPECT_EQ(requests().back(), FmCrcCmd(row.start, row.end).request());
    clear();
    run("flash mct 3");
    EXPECT_EQ(monitor().requests_with(0x02).size(), 9u);
    // "fread" into a folder that does not exist reads nothing past the handshake and says why.
    clear();
    // Presetting flash_busy to 0 shows that the flag is set to 1 even when fread fails before
    // reading anything.
    record.flash_busy = 0;
    run("flash fread 0 10 /no/such/folder/x.s28");
    EXPECT_EQ(requests(), std::vector<bytes>{{0x01}});
    EXPECT_NE(host.out.str().find("does not exist; nothing was read\nreturn flash status -1"),
              std::string::npos)
        << host.out.str();
    EXPECT_EQ(record.flash_busy, 1);
}

// The progress byte reports the status: 1 while the monitor answers, 0 when it does not. The busy
// flag ends at 1 in both cases.
TEST_F(FlashEngine, StatusReportsTheMonitorThroughTheProgressByte) {
    record.flash_progress = 55;
    run("flash status");
    EXPECT_EQ(record.flash_progress, 1);
    EXPECT_EQ(record.flash_busy, 1);
    // In firmware mode the board answers the status request as the emulator: not a monitor.
    monitor().running = false;
    record.flash_progress = 55;
    record.flash_busy = 0;
    run("flash status");
    EXPECT_EQ(record.flash_progress, 0);
    EXPECT_EQ(record.flash_busy, 1);
    clear();
    // When the board is not in its monitor, "enable" sends only the status request and fails with
    // an explanation.
    run("flash enable");
    EXPECT_EQ(requests(), std::vector<bytes>{{0x01}});
    EXPECT_EQ(record.flash_busy, 1);
    EXPECT_EQ(host.out.str(),
              "flash enable: the board's flash monitor does not answer ready (a reset with the "
              "boot button held starts it)\nreturn flash status -1");
}

TEST_F(FlashEngine, FirmwareFillsItsRangeAndWritesTableEntry3) {
    // The range is first filled with 0x00, so the 0xFF check below shows that the command itself
    // writes padding past the data instead of leaving the old contents.
    fill_flash(0x4200, 0x11200, 0x00);
    const bytes data = counting_bytes(0xE00, 7);
    scratch_file file("fw.s28", srecord_file('2', 0x4200, data));
    run("flash fwrite firmware " + file.path());
    EXPECT_EQ(host.out.str(), "return flash status 1");
    const auto pages = programmed_pages();
    // The range 0x4200 to 0x11200 is 0xD000 bytes, which makes 208 pages of 256 bytes; the last
    // page starts at 0x11100, and the 0xE00 bytes of data end at 0x5000.
    ASSERT_EQ(pages.size(), 0xD000u / 256);
    EXPECT_EQ(pages.front(), 0x4200u);
    EXPECT_EQ(pages.back(), 0x11100u);
    EXPECT_EQ(monitor().flash_range(0x4200, 0x5000), data);
    EXPECT_EQ(monitor().flash_range(0x5000, 0x11200), bytes(0xC200, 0xFF));
    const bytes programmed = monitor().flash_range(0x4200, 0x11200);
    // The CRC stored in row 3 is computed over the whole programmed range, padding included. The
    // single 0x06 request checks that same range, with its end given inclusively as 0x111FF.
    const std::uint32_t crc = module_crc(programmed.data(), programmed.size());
    EXPECT_EQ(monitor().row(3), (FlashMCTEntry{0x5F3D, 2, 5, 0x4200, 0x111FF, 0x4600, crc, 0}));
    EXPECT_EQ(monitor().requests_with(0x06), std::vector<bytes>{FmCrcCmd(0x4200, 0x111FF).request()});
    // Writing row 3 leaves row 4 as it was in the factory table.
    EXPECT_EQ(monitor().row(4), factory_rows(8)[4]);
    EXPECT_EQ(record.flash_progress, 100);
    EXPECT_EQ(record.flash_busy, 1);
}

// "all" takes a complete platform image only: a module file would have erased the table and is refused
// before any page; the installation's image is programmed whole, with its own table and no table update.
TEST_F(FlashEngine, AllProgramsOnlyACompletePlatformImage) {
    const bytes data = counting_bytes(0x100, 9);
    // A file holding 0x100 bytes at 0x3FC00 is a single module, not a platform image, so it is
    // refused before any 0x03 page request.
    scratch_file file("all.s28", srecord_file('2', 0x3FC00, data));
    run("flash fwrite all " + file.path());
    EXPECT_NE(host.out.str().find("not a complete platform image"), std::string::npos) << host.out.str();
    EXPECT_TRUE(host.out.str().ends_with("nothing was written\nreturn flash status -1")) << host.out.str();
    EXPECT_TRUE(monitor().requests_with(0x03).empty());

    clear();
    run(std::string("flash fwrite all ") + q8_installation::platform_image_path);
    EXPECT_EQ(host.out.str(), "return flash status 1");
    // The image covers 0 to 0x3FCFF, which is 0x3FD00 / 256 = 1021 pages; flash_pages_done reports
    // the same count.
    EXPECT_EQ(monitor().requests_with(0x03).size(), 0x3FD00u / 256);
    EXPECT_EQ(monitor().requests_with(0x06), std::vector<bytes>{FmCrcCmd(0, 0x3FCFF).request()});
    EXPECT_EQ(monitor().row(3).module_id, 0x5F3Du);
    EXPECT_EQ(monitor().row(3).major_rev, 2);
    EXPECT_EQ(monitor().row(3).minor_rev, 5);
    EXPECT_EQ(record.flash_progress, 100);
    EXPECT_EQ(record.flash_pages_done, 0x3FD00u / 256);
}

TEST_F(FlashEngine, UsbcodeGoesToItsOffsetWithoutProgress) {
    // The S1 data starts at address 0 but lands at 0x11200: 0x2100 bytes fill 0x11200 to 0x132FF,
    // the range row 4 records.
    const bytes data = counting_bytes(0x2100, 3);
    scratch_file file("q8.s19", srecord_file('1', 0, data));
    // flash_progress is preset to 42, and it still reads 42 afterwards, so usbcode never writes
    // the progress byte.
    record.flash_progress = 42;
    run("flash fwrite usbcode " + file.path());
    EXPECT_EQ(monitor().flash_range(0x11200, 0x13300), data);
    const auto row = monitor().row(4);
    EXPECT_EQ(row.module_id, 0x5F6B);
    EXPECT_EQ(row.start, 0x11200u);
    EXPECT_EQ(row.end, 0x132FFu);
    EXPECT_EQ(row.entry, 0u);
    EXPECT_EQ(record.flash_progress, 42);

    // One byte over the limit: nothing programmed, and said so.
    clear();
    // 0x2101 bytes is one byte over the 0x2100 limit; no page is programmed and the limit is named
    // in the output.
    scratch_file large("big.s19", srecord_file('1', 0, counting_bytes(0x2101, 3)));
    run("flash fwrite usbcode " + large.path());
    EXPECT_TRUE(programmed_pages().empty());
    EXPECT_NE(host.out.str().find("more than its 0x2100"), std::string::npos);
    EXPECT_NE(host.out.str().find("return flash status -1"), std::string::npos);
}

TEST_F(FlashEngine, NetlistWithAnOversizedMicroPartProgramsNanoAndFpga) {
    // A MICRO body of 0x901 - 64 bytes is reported as 0x901 bytes, which is more than the 0x900
    // bytes between 0x13300 and 0x13C00. That region stays 0xFF and row 5 keeps its factory
    // values, while NANO (row 6, from 0x13C00) and FPGA (row 7, from 0x14000) are still written.
    scratch_file file("net.bin", netlist_file_text(0x901 - 64));
    record.flash_progress = 0;
    run("flash fwrite netlist " + file.path());
    EXPECT_EQ(monitor().row(5), factory_rows(8)[5]);
    EXPECT_EQ(monitor().row(6).start, 0x13C00u);
    EXPECT_EQ(monitor().row(6).end, 0x13FFFu);
    EXPECT_EQ(monitor().row(7).module_id, 0x5F6A);
    EXPECT_EQ(monitor().row(7).end, 0x3FCFFu);
    EXPECT_EQ(monitor().flash_range(0x13300, 0x13C00), bytes(0x900, 0xFF));
    EXPECT_EQ(monitor().flash_range(0x13C00, 0x13C07), (bytes{'T', 'a', 'r', 'v', 'a', 'n', 'e'}));
    // The FPGA region begins with its header, and the part name " FPGA" is found 7 bytes into it.
    EXPECT_EQ(monitor().flash_range(0x14000 + 7, 0x14000 + 12), (bytes{' ', 'F', 'P', 'G', 'A'}));
    EXPECT_EQ(record.flash_progress, 100);
    EXPECT_NE(host.out.str().find("netlist part \"MICRO\" is 0x901 bytes"), std::string::npos);
    EXPECT_EQ(record.flash_busy, 1);

    // A damaged netlist programs nothing.
    clear();
    std::string damaged = netlist_file_text(100);
    // Flipping one bit of byte 63 damages the first part, and the whole file is then refused
    // before any page is written.
    damaged[63] ^= 1;
    scratch_file bad("bad.bin", damaged);
    run("flash fwrite netlist " + bad.path());
    EXPECT_TRUE(monitor().requests_with(0x03).empty());
}

TEST_F(FlashEngine, BootFileOfTheWrongTypeFailsWithItsMessage) {
    // The file is a lone Intel HEX end-of-file record, which the command rejects as a boot code
    // file type.
    scratch_file file("boot.hex", ":00000001FF\n");
    run("flash fwrite boot " + file.path());
    EXPECT_EQ(record.flash_busy, 1);
    // The dispatcher ends the failed command with its message.
    EXPECT_EQ(host.out.str(), "flash: unknown boot code file type\n");
    EXPECT_TRUE(monitor().requests_with(0x03).empty());
    // The message the command fails with.
    command_base& fwrite = *engine.commands().commands().at("flash")->sub_commands().at("fwrite");
    try {
        fwrite.execute(engine.context(), {"flash", "fwrite", "boot", file.path()});
        ADD_FAILURE() << "no exception";
    } catch (const CldbException& error) {
        EXPECT_STREQ(error.what(), "unknown boot code file type");
    }
    EXPECT_EQ(record.flash_busy, 1);
}

TEST_F(FlashEngine, AFailedPageOrCrcLeavesTheTableEntryAndReportsIt) {
    const auto table_before = monitor().flash_range(0x4000, 0x4200);
    // 0x200 bytes at 0x4200 span the pages 0x4200 and 0x4300. The monitor refuses 0x4300, so that
    // is the last page requested, and the table page 0x4000 to 0x4200 must be unchanged.
    scratch_file file("fw.s28", srecord_file('2', 0x4200, counting_bytes(0x200, 1)));
    monitor().refused_pages.insert(0x4300);
    run("flash fwrite firmware " + file.path());
    EXPECT_EQ(programmed_pages().back(), 0x4300u);

    EXPECT_EQ(monitor().flash_range(0x4000, 0x4200), table_before);
    EXPECT_EQ(
        host.out.str().rfind("flash fwrite: firmware: the board did not accept flash page 0x4300; table "
                             "entry 3 left unchanged\nflash fwrite: the board stays in its flash monitor; "
                             "valid: ",
                             0),
        0u)
        << host.out.str();
    EXPECT_TRUE(host.out.str().ends_with("\nreturn flash status -1"));
    EXPECT_EQ(record.flash_busy, 1);
    EXPECT_LT(record.flash_progress, 100);

    clear();
    monitor().refused_pages.clear();
    // With every page accepted but the reported CRC wrong, the table entry is again left as it
    // was.
    monitor().wrong_crc = true;
    run("flash fwrite firmware " + file.path());
    EXPECT_EQ(monitor().flash_range(0x4000, 0x4200), table_before);
    EXPECT_NE(host.out.str().find("has CRC"), std::string::npos);
    EXPECT_EQ(record.flash_busy, 1);

    // A table without row 7 refuses the FPGA row rather than overwrite row 0.
    clear();
    monitor().wrong_crc = false;
    // With a 7-row table, row 7 is absent, so the FPGA part is refused. Row 0 must still describe
    // the table (module id 0, ending at 0x40A7), and row 6 must hold the NANO part written before
    // it.
    monitor().install_table(factory_rows(7));
    scratch_file net("net.bin", netlist_file_text(100));
    run("flash fwrite netlist " + net.path());
    // The parts before it were recorded (row 0 carries their table CRC); row 0 still describes the table.
    FlashMCTEntry row0 = monitor().row(0);
    EXPECT_EQ(row0.module_id, 0);
    EXPECT_EQ(row0.end, 0x40A7u);
    EXPECT_EQ(monitor().row(6).start, 0x13C00u);
    EXPECT_NE(host.out.str().find("has no entry 7"), std::string::npos) << host.out.str();
}
