// The flash monitor over the wire: request bytes and replies with their refusals, CRC, reading the
// Module Control Table, page programs with the busy bit, goto, baud, and the factory modules.
#include <gtest/gtest.h>

#include <string>

#include "board_harness.h"
#include "q8/default_modules.h"

namespace q8board::testing {
namespace {

// Appends the value high byte first, so 0x4000 becomes 00 00 40 00.
void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Returns the byte that brings the sum of bytes[from..] to zero modulo 256. For the 24-byte dump
// at 0x4000, the bytes after the command sum to 0x40 + 0x18 = 0x58, and -0x58 mod 256 is 0xA8.
std::uint8_t negated_sum(const Bytes& bytes, std::size_t from) {
    unsigned sum = 0;
    for (std::size_t i = from; i < bytes.size(); ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(-sum);
}

// The checksum covers address and length but not the command byte, because it starts at index 1.
Bytes dump_request(std::uint32_t address, std::uint32_t length) {
    Bytes request{monitor_dump};
    put32(request, address);
    put32(request, length);
    request.push_back(negated_sum(request, 1));
    return request;
}

// The checksum covers the address and every data byte. An empty data span still produces a valid
// checksum, so the monitor must reject it on length.
Bytes program_request(std::uint32_t address, const Bytes& data) {
    Bytes request{monitor_program};
    put32(request, address);
    request.insert(request.end(), data.begin(), data.end());
    request.push_back(negated_sum(request, 1));
    return request;
}

// CRC and goto requests carry no checksum.
Bytes crc_request(std::uint32_t start, std::uint32_t end) {
    Bytes request{monitor_crc};
    put32(request, start);
    put32(request, end);
    return request;
}

Bytes goto_request(std::uint32_t address) {
    Bytes request{monitor_goto};
    put32(request, address);
    return request;
}

// The CRC reply is the echoed command followed by a 32-bit value, high byte first. On a wrong
// size, the recorded failure already fails the test, and 0 is returned only to avoid indexing out
// of range.
std::uint32_t crc_of(const Bytes& reply) {
    EXPECT_EQ(reply.size(), 5u);
    if (reply.size() != 5)
        return 0;
    return (std::uint32_t{reply[1]} << 24) | (std::uint32_t{reply[2]} << 16) |
           (std::uint32_t{reply[3]} << 8) | reply[4];
}

// A refusal is two bytes: the refused marker and the reason.
Bytes refused(std::uint8_t reason) {
    return {monitor_refused, reason};
}

// A board brought up in the flash monitor: boot button held through a reset.
class MonitorFixture : public BoardFixture {
protected:
    // Holding the boot button through the drop and rise of the lines resets the board into the
    // monitor. The clock is advanced 2 s so the board has finished starting before the mode is
    // checked.
    void SetUp() override {
        BoardFixture::SetUp();
        board.set_boot_button(true);
        board.set_lines(false, false);
        board.set_lines(true, true);
        clock->advance(2s);
        ASSERT_EQ(board.mode(), BoardMode::flash_monitor);
    }

    // Programs a page and waits for the busy bit to clear, as the host does.
    void program_page(std::uint32_t address, const Bytes& data) {
        // An accepted program request is answered with just its command byte. Completion shows
        // only as the busy bit in byte 4 of the status reply.
        ASSERT_EQ(ask(program_request(address, data)), Bytes{monitor_program});
        // Each check of the loop sends a fresh status request. The 1000-poll limit turns a busy
        // bit that never clears into a failure instead of a hang.
        for (int polls = 0; ask({monitor_status}).at(4) & monitor_busy_bit; ++polls)
            ASSERT_LT(polls, 1000) << "busy bit never cleared";
    }

    // Reads the target's flash directly instead of over the wire, so it works while the monitor is
    // busy and cannot be refused.
    Bytes flash(std::uint32_t address, std::size_t count) {
        return board.with_target([&](Target& t) {
            auto bytes = t.flash.bytes().subspan(address, count);
            return Bytes(bytes.begin(), bytes.end());
        });
    }
};

TEST_F(MonitorFixture, RequestsAreCheckedAndRefusedWithAReason) {
    // 200 bytes at 0x20080 run to 0x20147, past the page end at 0x20100.
    Bytes over_a_page(200, 0x11);
    struct Case {
        const char* what;
        Bytes request;
        Bytes reply;
    };
    // These are the bytes of the 24-byte table dump at 0x4000 with checksum 0xA9 instead of 0xA8.
    // A start after the end on the CRC command is not refused; it yields a zero CRC.
    const Case cases[] = {
        {"status", {0x01}, {0x01, monitor_ready_bit, 0, 0, 0}},
        {"status with a stray byte", {0x01, 0}, refused(refused_malformed)},
        {"dump of nothing", dump_request(0x4000, 0), {0x02, 0x00}},
        {"dump with a wrong checksum", {0x02, 0, 0, 0x40, 0, 0, 0, 0, 0x18, 0xA9}, refused(refused_checksum)},
        {"dump past the end of flash", dump_request(0x3FFF0, 0x20), refused(refused_out_of_range)},
        {"dump longer than a reply holds", dump_request(0, max_dump_length + 1), refused(refused_malformed)},
        {"dump cut short", {0x02, 0, 0, 0x40, 0}, refused(refused_malformed)},
        {"program across a page end", program_request(0x20080, over_a_page), refused(refused_malformed)},
        {"program with a wrong checksum",
         [] {
             // Flipping the low bit of the last byte spoils only the checksum.
             Bytes r = program_request(0x20000, {1, 2, 3});
             r.back() ^= 1;
             return r;
         }(),
         refused(refused_checksum)},
        {"program without data", program_request(0x20000, {}), refused(refused_malformed)},
        {"program beyond flash", program_request(0x40000, {1}), refused(refused_out_of_range)},
        {"program the boot code before enable", program_request(0x0100, {1}),
         refused(refused_write_protected)},
        {"baud with an unknown rate index", {0x05, 4}, refused(refused_malformed)},
        {"crc past the end of flash", crc_request(0x3FF00, 0x40000), refused(refused_out_of_range)},
        {"crc of an empty range", crc_request(0x100, 0xFF), {0x06, 0, 0, 0, 0}},
        {"goto where no module starts", goto_request(0x1234), refused(refused_module_check)},
        {"goto the Q8 code (no entry)", goto_request(0x11200), refused(refused_module_check)},
        {"enable with a stray byte", {0x07, 1}, refused(refused_malformed)},
    };
    // A snapshot of the whole flash shows that no refused request wrote to it.
    auto before = flash(0, flash_size);
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.request), c.reply) << c.what;
    EXPECT_EQ(flash(0, flash_size), before) << "a refused request changed flash";
    EXPECT_EQ(board.mode(), BoardMode::flash_monitor);

    // Not a monitor command at all: no reply, the frame is only recorded.
    board.write(command_frame({'H', 'N'}));
    // The read waits up to 1500 ms for up to 100 bytes. Getting nothing shows that the monitor
    // sent no reply, not even a refusal.
    EXPECT_TRUE(board.read(100, 1500ms).empty());
    EXPECT_EQ(board.frame_record().back(), (Bytes{'H', 'N'}));
}

TEST_F(MonitorFixture, DumpsFlashAndReadsTheModuleTableLikeTheHost) {
    // The host's first read of the table: 24 bytes at 4000h.
    Bytes request = dump_request(0x4000, 24);
    // The trailing 0xA8 is the negated sum worked out above for these bytes.
    EXPECT_EQ(request, (Bytes{0x02, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x18, 0xA8}));
    // The reply is the echoed command, 24 data bytes and a checksum byte. Data and checksum
    // together sum to zero modulo 256, as requests do.
    Bytes first = ask(request);
    ASSERT_EQ(first.size(), 26u);
    EXPECT_EQ(first[0], 0x02);
    unsigned sum = 0;
    for (std::size_t i = 1; i < first.size(); ++i)
        sum += first[i];
    EXPECT_EQ(sum & 0xFF, 0u);
    // Row 0 describes the table itself, so its byte span gives the row count. For 8 rows, end -
    // start + 1 = 192 and 192 / 24 = 8.
    auto entry0 = ModuleTableEntry::from_bytes(std::span(first).subspan(1, 24));
    std::size_t count = (entry0.end - entry0.start + 1) / 24;
    ASSERT_EQ(count, 8u);

    auto expected = board.with_target([](Target& t) { return t.flash.module_table(); });
    Bytes rows;
    for (std::size_t i = 0; i < count; ++i) {
        // Every row is fetched with its own 24-byte dump at 0x4000 + 24 * i, as the host does.
        Bytes reply = ask(dump_request(0x4000 + 24 * static_cast<std::uint32_t>(i), 24));
        ASSERT_EQ(reply.size(), 26u);
        EXPECT_EQ(ModuleTableEntry::from_bytes(std::span(reply).subspan(1, 24)), expected[i]) << i;
        // Rows 1 to 7 are gathered without echo or checksum, because row 0's CRC covers only the
        // rows after it.
        if (i > 0)
            rows.insert(rows.end(), reply.begin() + 1, reply.end() - 1);
    }
    EXPECT_EQ(module_crc(rows), entry0.crc);

    // A whole page, an ESC among the data included.
    Bytes page = ask(dump_request(0x14000, 256));
    ASSERT_EQ(page.size(), 258u);
    EXPECT_EQ(Bytes(page.begin() + 1, page.end() - 1), flash(0x14000, 256));
}

// Row 0 is skipped, and so is any row whose id is 0. Each other row's CRC over start..end, end
// included, must match the CRC stored in the table.
TEST_F(MonitorFixture, CrcCommandMatchesTheTableAndTheCheckValue) {
    auto table = board.with_target([](Target& t) { return t.flash.module_table(); });
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i].id != 0) {
            EXPECT_EQ(crc_of(ask(crc_request(table[i].start, table[i].end))), table[i].crc) << "row " << i;
        }
    }

    // Nine bytes sit at 0x20000..0x20008, because the CRC end address is inclusive.
    std::string text = "123456789";
    program_page(0x20000, Bytes(text.begin(), text.end()));
    EXPECT_EQ(crc_of(ask(crc_request(0x20000, 0x20008))), 0x857610E9u);
    // Start equal to end is a one-byte range, not an empty one.
    EXPECT_EQ(crc_of(ask(crc_request(0x20000, 0x20000))), module_crc(Bytes{'1'}));
}

TEST_F(MonitorFixture, ProgramKeepsTheBusyBitForItsTimeAndLocksFlashMeanwhile) {
    // The checksum of 256 bytes of 0xFF at 0x4200: the address gives 0x42, and 256 * 0xFF = 0xFF00
    // adds nothing modulo 256. So the sum is 0x42 and the checksum is 0xBE.
    Bytes erased(256, 0xFF);
    Bytes request = program_request(0x4200, erased);
    EXPECT_EQ(request.back(), 0xBE);

    Bytes page(256);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The reply comes at once, while the page is still being written, so the busy bit is already
    // set.
    EXPECT_EQ(ask(program_request(0x20100, page)), Bytes{monitor_program});
    EXPECT_TRUE(board.flash_busy());
    EXPECT_EQ(ask({monitor_status}), (Bytes{0x01, monitor_ready_bit, 0, 0, monitor_busy_bit}));
    // While busy, dump, program, CRC and goto are all refused with refused_busy. Only status
    // answers normally.
    EXPECT_EQ(ask(dump_request(0x20100, 16)), refused(refused_busy));
    EXPECT_EQ(ask(program_request(0x20200, {1})), refused(refused_busy));
    EXPECT_EQ(ask(crc_request(0, 0xFF)), refused(refused_busy));
    EXPECT_EQ(ask(goto_request(firmware_entry)), refused(refused_busy));

    // One page-program time, from the default board options, is exactly enough for the busy bit to
    // clear.
    clock->advance(BoardOptions{}.flash_page_program_time);
    EXPECT_FALSE(board.flash_busy());
    EXPECT_EQ(ask({monitor_status}).at(4), 0);
    Bytes back = ask(dump_request(0x20100, 256));
    EXPECT_EQ(Bytes(back.begin() + 1, back.end() - 1), page);

    // With board time standing still the status polls themselves take line time, so the wait ends.
    EXPECT_EQ(ask(program_request(0x20200, page)), Bytes{monitor_program});
    int polls = 0;
    while (ask({monitor_status}).at(4) & monitor_busy_bit)
        ASSERT_LT(++polls, 100);
    EXPECT_GT(polls, 1);

    // The boot range opens with "enable", which the status shows; a reset locks it again.
    EXPECT_EQ(ask({monitor_enable}), Bytes{monitor_enable});
    EXPECT_EQ(ask({monitor_status}).at(1), monitor_ready_bit | monitor_enabled_bit);
    program_page(0x0300, {0xAA, 0x55});
    EXPECT_EQ(flash(0x0300, 2), (Bytes{0xAA, 0x55}));
    // A reset through the lines clears the enable, so the same address is write-protected again.
    board.set_lines(false, false);
    board.set_lines(true, true);
    clock->advance(2s);
    EXPECT_EQ(ask(program_request(0x0300, {0})), refused(refused_write_protected));
}

TEST_F(MonitorFixture, GotoStartsTheFirmwareOnlyWhenItsModuleChecksOut) {
    // Boot code entry: the monitor starts again (programming locked again).
    ASSERT_EQ(ask({monitor_enable}), Bytes{monitor_enable});
    EXPECT_EQ(ask(goto_request(boot_entry)), Bytes{monitor_goto});
    EXPECT_EQ(board.mode(), BoardMode::flash_monitor);
    EXPECT_EQ(ask({monitor_status}).at(1), monitor_ready_bit);

    // A firmware page changed without the table following: its CRC no longer holds.
    Bytes original = flash(0x4600, 16);
    Bytes changed = original;
    changed[0] ^= 0xFF;
    program_page(0x4600, changed);
    EXPECT_EQ(ask(goto_request(firmware_entry)), refused(refused_module_check));
    EXPECT_EQ(board.mode(), BoardMode::flash_monitor);
    // Writing the original bytes back makes the module check pass for the goto below.
    program_page(0x4600, original);

    board.set_boot_button(false); // released, as the user does before the firmware runs
    EXPECT_EQ(ask(goto_request(firmware_entry)), Bytes{monitor_goto});
    EXPECT_EQ(board.mode(), BoardMode::firmware);
    // Once the firmware runs, it answers 'V' with a first byte of 0. Its status reply is longer
    // than the monitor's 5 bytes.
    auto version = ask({'V'});
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(version[0], 0);
    EXPECT_EQ(ask({0x01}).size(), 11u); // the firmware's status reply
}

TEST_F(MonitorFixture, NewNetlistProgrammedPageByPageIsWhatTheFirmwareReports) {
    // What the host's netlist update does for the NANO part: its pages, then its table row and the
    // table's own CRC, rewritten page by page.
    Bytes body(0x200);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    ModuleHeader header = make_module_header(" NANO", "CHIP9", "PB0009", 3, 1, body, "new netlist");
    // The module occupies 0x400 bytes: header at 0, body at module_header_size, and 0xFF padding
    // after. It is programmed in four 256-byte pages at 0x13C00..0x13FFF.
    Bytes image(0x400, 0xFF);
    std::copy(header.begin(), header.end(), image.begin());
    std::copy(body.begin(), body.end(), image.begin() + module_header_size);
    for (std::uint32_t page = 0; page < image.size(); page += 256)
        program_page(0x13C00 + page, Bytes(image.begin() + page, image.begin() + page + 256));

    auto table = board.with_target([](Target& t) { return t.flash.module_table(); });
    // Row 6 gets the new version 3.1, the inclusive range 0x13C00..0x13FFF, and the CRC of the
    // whole padded image.
    table[6] = {0x5F6D, 3, 1, 0x13C00, 0x13FFF, 0, module_crc(image), 0};
    Bytes rows;
    for (std::size_t i = 1; i < table.size(); ++i) {
        auto bytes = table[i].to_bytes();
        rows.insert(rows.end(), bytes.begin(), bytes.end());
    }
    // After row 6 changes, row 0's CRC must be recomputed over rows 1 and up.
    table[0].crc = module_crc(rows);
    // The 8 rows of 24 bytes fill the first 192 bytes of the page, and 0xFF fills the rest. The
    // whole page is programmed at 0x4000.
    Bytes table_page(256, 0xFF);
    for (std::size_t i = 0; i < table.size(); ++i) {
        auto bytes = table[i].to_bytes();
        std::copy(bytes.begin(), bytes.end(), table_page.begin() + 24 * i);
    }
    program_page(0x4000, table_page);
    EXPECT_EQ(crc_of(ask(crc_request(0x13C00, 0x13FFF))), table[6].crc);

    board.set_boot_button(false);
    ASSERT_EQ(ask(goto_request(firmware_entry)), Bytes{monitor_goto});
    // The 'H','N' reply is one status byte followed by the 64-byte header.
    Bytes reported = ask({'H', 'N'});
    ASSERT_EQ(reported.size(), 65u);
    EXPECT_EQ(Bytes(reported.begin() + 1, reported.end()), Bytes(header.begin(), header.end()));
    // The firmware start loaded the new NANO part into the nano area.
    EXPECT_EQ(board.read_memory('E', 0, image.size()), image);
}

TEST_F(MonitorFixture, BaudChangesTheLineAfterTheReplyAndHoldsOverResets) {
    // Rate index 3 switches the board to 115200, as checked below.
    EXPECT_EQ(ask({monitor_baud, 3}), Bytes{monitor_baud}); // the reply comes at the old speed
    EXPECT_EQ(board.board_baud_rate(), 115200u);
    // The host still talks at 57600, so a request sent now gets no reply.
    board.write(command_frame({monitor_status}));
    EXPECT_TRUE(board.read(100, 1500ms).empty()); // host still at 57600

    board.set_baud_rate(115200);
    EXPECT_EQ(ask({monitor_status}).at(0), monitor_status);
    // Opening the port again at the new speed resets the board; it keeps the speed.
    board.set_lines(false, false);
    board.set_lines(true, true);
    clock->advance(2s);
    EXPECT_EQ(board.board_baud_rate(), 115200u);
    EXPECT_EQ(ask({monitor_baud, 0}), Bytes{monitor_baud});
    EXPECT_EQ(board.board_baud_rate(), 19200u);
}

TEST_F(BoardFixture, FactoryNetlistHeadersAreTheInstallationsDefaultChip) {
    using namespace q8_installation;
    struct Part {
        char letter;
        std::size_t offset, size;
        std::uint32_t flash_address;
    };
    // For each part, the 'H' reply must hold the personality's header for that part. The whole
    // module, header and body, must be in flash at its layout address.
    for (const Part& part : {Part{'N', default_nano_offset, default_nano_size, 0x13C00},
                             Part{'M', default_micro_offset, default_micro_size, 0x13300},
                             Part{'F', default_fpga_offset, default_fpga_size, 0x14000}}) {
        Bytes reply = ask({'H', static_cast<std::uint8_t>(part.letter)});
        ASSERT_EQ(reply.size(), 65u) << part.letter;
        EXPECT_EQ(reply[0], 0);
        EXPECT_TRUE(std::equal(reply.begin() + 1, reply.end(), default_personality + part.offset))
            << part.letter;
        // The whole module, header and body, is in flash where the layout puts it.
        auto stored = board.with_target([&](Target& t) {
            auto bytes = t.flash.bytes().subspan(part.flash_address, part.size);
            return Bytes(bytes.begin(), bytes.end());
        });
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), default_personality + part.offset))
            << part.letter;
    }
}

} // namespace
} // namespace q8board::testing
