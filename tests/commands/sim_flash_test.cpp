// The flash and programmer commands against the simulated board on the SIM port: a firmware and a
// netlist update in the flash monitor that the board's headers show afterwards, the boot range lock,
// and the device programmer socket.
#include "base/mbin_header.h"
#include "engine/memory_map.h"
#include "formats/module_crc.h"
#include "tests/support/engine_on_sim.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

#include "q8/default_modules.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace cldb;

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr double speed = 50.0;

std::string firmware_file(std::uint8_t major, std::uint8_t minor, std::size_t count) {
    const std::string version = hex2(major) + "." + hex2(minor);
    bytes item{'V', 'E', 'R', '='};
    item.insert(item.end(), version.begin(), version.end());
    std::string text = s_record_line('0', 0, item) + "\n";
    const bytes data = counting_bytes(count, 0x21);
    for (std::size_t at = 0; at < data.size(); at += 32) {
        text += s_record_line('2', 0x4200 + std::uint32_t(at),
                              bytes(data.begin() + at, data.begin() + std::min(data.size(), at + 32))) +
                "\n";
    }
    return text + "S9030000FC\n";
}

// A netlist of three parts with the given texts; returns the file and the headers.
std::string netlist_file(const std::string& text, std::vector<cldb::MBinHeader::bytes_type>& headers) {
    std::string file;
    const char* names[3] = {" NANO", "MICRO", " FPGA"};
    const std::size_t sizes[3] = {0x300, 0x800, 0x1000};
    for (int part = 0; part < 3; ++part) {
        bytes body = counting_bytes(sizes[part], std::uint8_t(0x40 + part));
        headers.push_back(cldb::MBinHeader::compose(names[part], text, "NET", 3, 7, body));
        file.append(headers.back().begin(), headers.back().end());
        file.append(body.begin(), body.end());
    }
    return file;
}

// A folder of the test's own, removed with it.
struct scratch_folder {
    scratch_file anchor{"anchor", ""};
    std::string path() const { return std::filesystem::path(anchor.path()).parent_path().string(); }
};

class SimFlash : public test::EngineOnSim {
protected:
    bytes flash(std::uint32_t start, std::uint32_t end) {
        return host.board->with_target([&](q8board::Target& target) {
            auto all = target.flash.bytes();
            return bytes(all.begin() + start, all.begin() + end);
        });
    }
    std::vector<q8board::ModuleTableEntry> table() {
        return host.board->with_target([](q8board::Target& target) { return target.flash.module_table(); });
    }
};

} // namespace

TEST_F(SimFlash, FirmwareAndNetlistUpdatesShowInTheHeaders) {
    connect(true);
    ASSERT_EQ(host.board->mode(), q8board::BoardMode::flash_monitor);
    run("flash status");
    EXPECT_EQ(record.flash_progress, 1);
    const auto factory = table();
    ASSERT_EQ(factory.size(), 8u);
    host.board->clear_frame_record();
    run("flash read 0x4000 24");
    EXPECT_EQ(host.board->frame_record(),
              (std::vector<bytes>{{0x01}, {0x02, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x18, 0xA8}}));

    scratch_file firmware("fw.s28", firmware_file(0x02, 0x05, 0x900));
    host.out.str("");
    run("flash fwrite firmware " + firmware.path());
    EXPECT_EQ(host.out.str(), "return flash status 1");
    EXPECT_EQ(record.flash_progress, 100);
    std::vector<cldb::MBinHeader::bytes_type> headers;
    scratch_file netlist("net.bin", netlist_file("NEWNET", headers));
    host.out.str("");
    run("flash fwrite netlist " + netlist.path());
    EXPECT_EQ(host.out.str(), "return flash status 1");
    EXPECT_EQ(record.flash_busy, 1);

    const auto updated = table();
    EXPECT_EQ(updated[3].major, 2);
    EXPECT_EQ(updated[3].minor, 5);
    EXPECT_EQ(updated[3].end, 0x111FFu);
    EXPECT_EQ(updated[4], factory[4]);
    EXPECT_EQ(updated[6].start, 0x13C00u);
    // Row 0 carries the CRC of rows 1 to 7 as the board computes it.
    bytes rows;
    for (std::size_t i = 1; i < updated.size(); ++i) {
        auto raw = updated[i].to_bytes();
        rows.insert(rows.end(), raw.begin(), raw.end());
    }
    EXPECT_EQ(updated[0].crc, module_crc(rows.data(), rows.size()));

    // Back to the firmware, whose headers now report the new modules.
    run("flash goto 0x4600");
    EXPECT_EQ(host.board->mode(), q8board::BoardMode::firmware);
    run("header");
    EXPECT_EQ(record.board_configuration.header('I').version_text(), "02.05");
    EXPECT_EQ(record.board_configuration.header('N').raw(), headers[0]);
    EXPECT_EQ(record.board_configuration.header('M').raw(), headers[1]);
    EXPECT_EQ(record.board_configuration.header('F').raw(), headers[2]);
    EXPECT_EQ(record.board_configuration.header('F').first_text(), "NEWNET");
}

TEST_F(SimFlash, ModuleKindsLandInTheirRanges) {
    connect(true);
    const auto factory = table();
    // Firmware: its whole range, 0xFF past the data, row 3.
    scratch_file firmware("fw.s28", firmware_file(1, 7, 0x100));
    run("flash fwrite firmware " + firmware.path());
    EXPECT_EQ(flash(0x4200, 0x4300), counting_bytes(0x100, 0x21));
    EXPECT_EQ(flash(0x4300, 0x11200), bytes(0x11200 - 0x4300, 0xFF));
    EXPECT_EQ(table()[3].entry, 0x4600u);
    EXPECT_EQ(table()[3].end, 0x111FFu);

    // Q8 code: module addresses from 0 go to 11200h.
    std::string usbcode = s_record_line('0', 0, {'V', 'E', 'R', '=', '0', '1', '.', '0', '3'}) + "\n";
    const bytes code = counting_bytes(0x2100, 5);
    for (std::size_t at = 0; at < code.size(); at += 32)
        usbcode +=
            s_record_line('1', std::uint32_t(at), bytes(code.begin() + at, code.begin() + at + 32)) + "\n";
    scratch_file q8code("q8.s19", usbcode + "S9030000FC\n");
    host.out.str("");
    run("flash fwrite usbcode " + q8code.path());
    EXPECT_EQ(host.out.str(), "return flash status 1");
    EXPECT_EQ(flash(0x11200, 0x13300), code);
    EXPECT_EQ(table()[4].start, 0x11200u);

    // A netlist whose MICRO part is one byte too large: NANO and FPGA go in, MICRO stays.
    std::string file;
    const char* names[3] = {" NANO", "MICRO", " FPGA"};
    const std::size_t sizes[3] = {0x100, 0x901 - 64, 0x100};
    for (int part = 0; part < 3; ++part) {
        bytes body = counting_bytes(sizes[part], std::uint8_t(part));
        auto header = cldb::MBinHeader::compose(names[part], "BIGMIC", "NET", 1, 1, body);
        file.append(header.begin(), header.end());
        file.append(body.begin(), body.end());
    }
    scratch_file netlist("net.bin", file);
    const bytes micro_before = flash(0x13300, 0x13C00);
    run("flash fwrite netlist " + netlist.path());
    EXPECT_EQ(flash(0x13300, 0x13C00), micro_before);
    EXPECT_EQ(table()[5], factory[5]);
    EXPECT_NE(table()[6], factory[6]);
    EXPECT_NE(table()[7], factory[7]);

    // A boot file of the wrong type: nothing sent past the status request, the busy flag back at 1.
    scratch_file wrong("boot.hex", ":00000001FF\n");
    host.board->clear_frame_record();
    run("flash fwrite boot " + wrong.path());
    EXPECT_EQ(host.board->frame_record(), std::vector<bytes>{{0x01}});
    EXPECT_EQ(record.flash_busy, 1);
}

TEST_F(SimFlash, TheBootRangeNeedsEnableAndAFailureLeavesTheTable) {
    connect(true);
    const auto factory = table();
    std::string boot = s_record_line('0', 0, bytes{'V', 'E', 'R', '=', '0', '9', '.', '0', '1'}) + "\n" +
                       s_record_line('1', 0x400, counting_bytes(32, 1)) + "\nS9030000FC\n";
    scratch_file file("boot.s19", boot);
    run("flash fwrite boot " + file.path());
    EXPECT_EQ(host.out.str(),
              "flash fwrite: boot: the board did not accept flash page 0x0; table entry 1 left "
              "unchanged\nflash fwrite: the board stays in its flash monitor; valid: boot code, firmware, Q8 "
              "code, netlist MICRO, netlist NANO, netlist FPGA; not valid: none\nreturn flash status -1");
    EXPECT_EQ(table(), factory);
    EXPECT_EQ(record.flash_busy, 1);

    host.out.str("");
    run("flash enable");
    host.out.str("");
    run("flash fwrite boot " + file.path());
    EXPECT_EQ(host.out.str(), "return flash status 1");
    EXPECT_EQ(table()[1].major, 9);
    EXPECT_EQ(table()[3], factory[3]);
}

TEST_F(SimFlash, TheMonitorNotRunningLeavesTheProgressAtZero) {
    connect(false);
    record.flash_progress = 9;
    run("flash status");
    EXPECT_EQ(record.flash_progress, 0);
    EXPECT_EQ(record.flash_busy, 1);
    scratch_file file("fw.s28", firmware_file(1, 1, 0x20));
    host.out.str("");
    run("flash fwrite firmware " + file.path());
    EXPECT_EQ(record.flash_busy, 1);
    EXPECT_EQ(host.board->frame_record(), (std::vector<bytes>{{0x01}, {0x01}}));
    EXPECT_NE(host.out.str().find("return flash status -1"), std::string::npos) << host.out.str();
}

TEST_F(SimFlash, ProgrammerSocket) {
    connect(false);
    run("programmer blankcheck USB3 28PIN 0 0x1FFF");
    EXPECT_EQ(host.out.str(), "return programmer status 0");
    run("memory write programmer 0x10 0x5A 0xA5");
    host.out.str("");
    run("programmer program USB3 28PIN 0x10 0x11 notsecure");
    run("programmer verify USB3 28PIN 0x10 0x11");
    EXPECT_EQ(host.out.str(), "return programmer status 0return programmer status 0");
    host.out.str("");
    run("programmer readprom USB3 28PIN 0x10 2");
    EXPECT_EQ(host.out.str(), "0010: 5a a5\nreturn programmer status 0");
    EXPECT_EQ(host.board->frame_record().back(), (bytes{'P', 'R', '3', 1, 0x00, 0x10, 0x00, 2}));
    EXPECT_EQ(engine.context().port().read_timeout(), 1000);
}

// What the console commands print, and the failures they now return: table rows with their CRC check,
// a dump, the CRC beside the table's, the headers, a refused goto.
TEST_F(SimFlash, ReadingCommandsPrintWhatTheyRead) {
    connect(true);
    struct expectation {
        std::string line;
        std::string output_starts;
        bool succeeds;
    };
    const expectation cases[] = {
        {"flash mct",
         "row id   version start    end      entry    crc      module\n0   0000 01.00   00004000 000040BF",
         true},
        {"flash mct 3",
         "row id   version start    end      entry    crc      module\n3   5F3D 01.02   00004200 000111FF "
         "00004600",
         true},
        {"flash mct 9", "flash mct: the Module Control Table has no row 9 (rows 0 to 7)", false},
        {"flash read 0x4000 0x11", "4000: 00 00 01 00 00 00 40 00 00 00 40 bf 00 00 00 00\n4010: ", true},
        {"flash read 0x3FFF0 0x20", "flash read: 0x3FFF0 and length 0x20 are not a range inside the flash",
         false},
        {"flash crc 3", "flash crc: row 3 (firmware) 0x4200 to 0x111FF: 0x", true},
        {"flash crc 0", "flash crc: the Module Control Table has no module row 0", false},
        {"flash crc 0x4200 0x111ff", "flash crc: 0x4200 to 0x111FF: 0x", true},
        {"flash goto 0x1234", "flash goto: the board refused to start 0x1234", false},
    };
    for (const expectation& c : cases) {
        host.clear_output();
        run(c.line);
        const std::string out = host.output();
        EXPECT_EQ(out.rfind(c.output_starts, 0), 0u) << c.line << ":\n" << out;
        EXPECT_NE(out.find(c.succeeds ? "return flash status 1" : "return flash status -1"),
                  std::string::npos)
            << c.line << ":\n"
            << out;
    }
    host.clear_output();
    run("flash mct 3");
    EXPECT_NE(host.output().find("firmware, valid"), std::string::npos) << host.output();
    // A firmware range spoiled behind the table's back shows as not valid.
    host.board->with_target([](q8board::Target& target) { target.flash.bytes()[0x4300] ^= 0xFF; });
    host.clear_output();
    run("flash mct 3");
    EXPECT_NE(host.output().find("firmware, NOT VALID (CRC differs)"), std::string::npos) << host.output();
    EXPECT_EQ(record.flash_rows[3] & (flash_row_read | flash_row_checked | flash_row_valid),
              flash_row_read | flash_row_checked);
    EXPECT_EQ(record.flash_rows[3] >> 16 & 0xFFFF, 0x5F3Du);
}

TEST_F(SimFlash, FreadWritesSRecordsThatFwriteTakesBack) {
    connect(true);
    scratch_folder folder;
    const std::string file = folder.path() + "/fw.s28";
    run("flash fread 3 " + file);
    EXPECT_NE(host.output().find("flash fread: 0x4200 to 0x111FF written to " + file), std::string::npos);
    const bytes before = flash(0x4200, 0x11200);
    host.board->with_target([](q8board::Target& target) { target.flash.bytes()[0x4400] = 0; });
    host.clear_output();
    run("flash fwrite firmware " + file);
    EXPECT_EQ(host.output(), "return flash status 1");
    EXPECT_EQ(flash(0x4200, 0x11200), before);
    // A folder that does not exist: nothing is read, and the command says why.
    host.clear_output();
    run("flash fread 0x0 0x100 " + folder.path() + "/none/out.s28");
    EXPECT_NE(host.output().find("does not exist; nothing was read"), std::string::npos) << host.output();
    EXPECT_NE(host.output().find("return flash status -1"), std::string::npos);
}

// "all" over a module file would erase the table: refused, nothing sent past the table read; the
// installation's platform image goes in whole and the table is the image's.
TEST_F(SimFlash, AllTakesOnlyACompletePlatformImage) {
    connect(true);
    run("flash enable");
    const auto factory = table();
    scratch_file firmware("fw.s28", firmware_file(2, 4, 0x100));
    host.board->clear_frame_record();
    host.clear_output();
    run("flash fwrite all " + firmware.path());
    EXPECT_EQ(host.output().rfind("flash fwrite: " + firmware.path() +
                                      " is a firmware module 02.04 holding flash 0x4200 "
                                      "to 0x42FF only, not a complete platform image",
                                  0),
              0u)
        << host.output();
    for (const bytes& frame : host.board->frame_record()) {
        EXPECT_NE(frame.at(0), 0x03) << "a page was programmed";
    }
    EXPECT_EQ(table(), factory);

    // The installation's platform image: every page, and the table is the image's own.
    host.clear_output();
    run(std::string("flash fwrite all ") + q8_installation::platform_image_path);
    EXPECT_EQ(host.output(), "return flash status 1");
    const auto restored = table();
    EXPECT_EQ(restored[3].major, 2);
    EXPECT_EQ(restored[3].minor, 5);
    run("flash goto 0x4600");
    EXPECT_EQ(host.board->mode(), q8board::BoardMode::firmware);
}

// Every write is logged, one line each, appended: date, port, versions before and after, file, result.
TEST_F(SimFlash, WritesGoIntoTheMaintenanceLog) {
    scratch_folder folder;
    host.log_path = folder.path() + "/data/maintenance.log";
    connect(true);
    scratch_file firmware("fw.s28", firmware_file(2, 5, 0x100));
    run("flash fwrite firmware " + firmware.path());
    run("flash fwrite all " + firmware.path());
    std::ifstream log(host.log_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\toperation=flash fwrite firmware\tport=sim\tbefore=boot code 01.00, firmware "
                            "01.02"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\tafter=boot code 01.00, firmware 02.05"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\tfile=" + firmware.path() + "\tresult=done"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\tresult=failed: " + firmware.path() + " is a firmware module 02.05"),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[1].substr(4, 1), "-");
}

// A cancel between pages leaves the table row as it was, names the state, and a second write recovers.
TEST_F(SimFlash, CancelStopsBetweenPagesAndTheBoardCanBeRecovered) {
    connect(true);
    scratch_file firmware("fw.s28", firmware_file(2, 5, 0x900));
    record.flash_cancel = 1; // asked before the write: the engine clears it when a write starts
    run("flash fwrite firmware " + firmware.path());
    EXPECT_EQ(host.output(), "return flash status 1");
    // Cancel once the write is under way: the engine's progress notification after the tenth page sets
    // the flag, as the window's Cancel would.
    int pages = 0;
    host.clear_output();
    auto old_table = table();
    host.on_notification = [&](int code) {
        if (code == notify_flash_progress && record.flash_pages_done >= 10) {
            record.flash_cancel = 1;
        }
    };
    // Shorter than the firmware it replaces, so the pages written so far differ from the old ones.
    scratch_file older("fw0204.s28", firmware_file(2, 4, 0x700));
    run("flash fwrite firmware " + older.path());
    host.on_notification = nullptr;
    pages = static_cast<int>(record.flash_pages_done.load());
    EXPECT_GE(pages, 10);
    EXPECT_LT(pages, 208);
    EXPECT_EQ(record.flash_pages_total, 208u);
    EXPECT_NE(host.output().find("flash fwrite: firmware: cancelled after flash page"), std::string::npos)
        << host.output();
    EXPECT_NE(host.output().find("table entry 3 left unchanged"), std::string::npos);
    EXPECT_NE(host.output().find("not valid: firmware"), std::string::npos) << host.output();
    EXPECT_EQ(table()[3], old_table[3]);
    host.clear_output();
    run("flash goto 0x4600");
    EXPECT_NE(host.output().find("refused"), std::string::npos);
    host.clear_output();
    run("flash fwrite firmware " + older.path());
    EXPECT_EQ(host.output(), "return flash status 1");
    run("flash goto 0x4600");
    EXPECT_EQ(host.board->mode(), q8board::BoardMode::firmware);
}

// The documented recipe: the boot button released while the board is in its monitor is released.
TEST_F(SimFlash, TheBootButtonIsReleasedFromTheMonitor) {
    connect(false);
    run("generic K 1");
    run("resetemulator");
    EXPECT_EQ(host.board->mode(), q8board::BoardMode::flash_monitor);
    host.clear_output();
    run("generic K 0");
    EXPECT_EQ(host.output(), "return generic status 0");
    EXPECT_FALSE(host.board->boot_button());
    run("resetemulator");
    EXPECT_EQ(host.board->mode(), q8board::BoardMode::firmware);
}

// After "flash baud" the hint names the line speed, not the boot button.
TEST_F(SimFlash, AfterBaudTheHintNamesTheLineSpeed) {
    connect(true);
    run("flash baud 115200");
    host.clear_output();
    run("flash status");
    EXPECT_NE(host.output().find("switched to 115200 bit/s by flash baud and the port runs at 57600"),
              std::string::npos)
        << host.output();
    EXPECT_EQ(host.output().find("boot button"), std::string::npos);
}
