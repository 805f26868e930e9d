// The flash monitor protocol against a fake monitor: request bytes and checksums, the module CRC, the
// Module Control Table, programming a range (partial pages, progress, refused pages) and table updates.
#include "formats/flash_monitor.h"
#include "formats/flash_writer.h"
#include "link/host_stream.h"
#include "tests/support/fake_monitor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cldb;
using namespace cldb::testing_support;

namespace {

// A module that holds `bytes` from `start` on.
class block_module : public FlashModule {
public:
    // A module whose image is data placed from start. valid_, major_ and minor_ are set directly
    // so that load succeeds and the version lands in table rows.
    block_module(std::uint32_t start, bytes data, std::uint8_t major = 2, std::uint8_t minor = 5)
        : start_(start), data_(std::move(data)) {
        valid_ = true;
        major_ = major;
        minor_ = minor;
    }
    bool load(std::istream&) override { return valid_; }
    std::uint32_t start_address() const override { return start_; }
    // One past the last byte of data.
    std::uint32_t end_address() const override { return start_ + std::uint32_t(data_.size()); }
    // Addresses outside [start, end) read as 0xFF, so a range wider than the data programs erased
    // bytes there.
    void read(std::uint32_t address, std::size_t length, std::uint8_t* destination) const override {
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint32_t at = address + std::uint32_t(i);
            destination[i] = at >= start_ && at < end_address() ? data_[at - start_] : 0xFF;
        }
    }

private:
    std::uint32_t start_;
    bytes data_;
};

// Byte i is seed + 13*i, truncated to 8 bits (seed 1 gives 1, 14, 27, ...), so neighbouring bytes
// differ and a misplaced byte shows.
bytes pattern(std::size_t count, std::uint8_t seed) {
    bytes data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = std::uint8_t(seed + i * 13);
    return data;
}

class MonitorLink : public ::testing::Test {
protected:
    // The port's line is a monitor_line over the shared monitor state, opened at 57600. The port
    // and the programming calls below share the fixture's clock.
    void SetUp() override {
        serial_port::services services;
        services.clock = &clock;
        services.open_line = [this](const std::string&) { return std::make_unique<monitor_line>(monitor); };
        port.set_services(services);
        port.open("FAKE", 57600);
        // Installs an 8-row table, then clears the request log under the monitor's mutex. Each
        // test then counts only the requests it makes itself.
        monitor->install_table(factory_rows(8));
        std::lock_guard lock(monitor->mutex);
        monitor->requests.clear();
    }

    accelerated_engine_clock clock{1000.0};
    std::shared_ptr<monitor_state> monitor = std::make_shared<monitor_state>();
    serial_port port;
    // The stream every flash call below reads and writes.
    serialbuf link{port};
};

} // namespace

// Dump: command 0x02, a 4-byte big-endian address, a 4-byte length (0x18 is 24), and one checksum
// byte. Program: 0x03, the address, 256 data bytes and a checksum, 262 bytes in all. Goto, status
// and enable have no checksum. The CRC command carries both addresses. Baud index 3 is sent as
// given, while 4 and -1 are sent as 0.
TEST(FlashRequests, BytesAndChecksums) {
    EXPECT_EQ(FmDumpCmd(0x4000, 24).request(),
              (bytes{0x02, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x18, 0xA8}));
    const bytes erased(256, 0xFF);
    const bytes program = FmProgramCmd(0x4200, erased.data(), erased.size()).request();
    ASSERT_EQ(program.size(), 1u + 4 + 256 + 1);
    EXPECT_EQ(bytes(program.begin(), program.begin() + 5), (bytes{0x03, 0x00, 0x00, 0x42, 0x00}));
    EXPECT_EQ(program.back(), 0xBE);
    EXPECT_EQ(FmGotoCmd(0x4600).request(), (bytes{0x04, 0x00, 0x00, 0x46, 0x00}));
    EXPECT_EQ(FmCrcCmd(0x4200, 0x111FF).request(), (bytes{0x06, 0, 0, 0x42, 0, 0, 0x01, 0x11, 0xFF}));
    EXPECT_EQ(FmStatusCmd().request(), bytes{0x01});
    EXPECT_EQ(FmEnableCmd().request(), bytes{0x07});
    EXPECT_EQ(FmBaudCmd(3).request(), (bytes{0x05, 3}));
    EXPECT_EQ(FmBaudCmd(4).request(), (bytes{0x05, 0}));
    EXPECT_EQ(FmBaudCmd(-1).request(), (bytes{0x05, 0}));
}

// An empty range gives 0. The third argument carries a running CRC on, so the CRC of 4 bytes
// continued over the other 5 equals the CRC of all 9.
TEST(ModuleCrc, CheckValueEmptyRangeAndContinuation) {
    const char* text = "123456789";
    const auto* data = reinterpret_cast<const std::uint8_t*>(text);
    EXPECT_EQ(module_crc(data, 9), 0x857610E9u);
    EXPECT_EQ(module_crc(data, 0), 0u);
    EXPECT_EQ(module_crc(data + 4, 5, module_crc(data, 4)), 0x857610E9u);
}

TEST(ModuleControlTable, RowsCountAndImage) {
    FlashMCTEntry row{0x5F3D, 1, 0x0A, 0x4200, 0x111FF, 0x4600, 0x12345678, 0};
    auto raw = row.to_bytes();
    // Multi-byte fields are big-endian: 0x5F3D becomes 5F 3D, and start 0x4200 becomes 00 00 42
    // 00.
    EXPECT_EQ(bytes(raw.begin(), raw.begin() + 8), (bytes{0x5F, 0x3D, 0x01, 0x0A, 0x00, 0x00, 0x42, 0x00}));
    EXPECT_EQ(FlashMCTEntry::from_bytes(raw.data()), row);

    // The count comes from row 0, which spans the table. 0x4000 to 0x40A7 inclusive is 168 bytes,
    // which the test expects as 7 rows of 24.
    EXPECT_EQ(FlashMCT::entry_count({0, 0, 0, 0x4000, 0x40A7, 0, 0, 0}), 7u);
    // Erased flash or a table reaching into the firmware does not describe a table.
    EXPECT_EQ(FlashMCT::entry_count(FlashMCTEntry::from_bytes(bytes(24, 0xFF).data())), 0u);
    EXPECT_EQ(FlashMCT::entry_count({0, 0, 0, 0x4000, 0x4200, 0, 0, 0}), 0u);

    FlashMCT table(factory_rows(7));
    EXPECT_EQ(table.entry(9), table.entry(0)); // an index outside gives row 0
    bytes image = table.image();
    // The image is one 256-byte page. Byte 7*24 = 168, just after the seventh row, is erased.
    ASSERT_EQ(image.size(), 256u);
    EXPECT_EQ(image[7 * 24], 0xFF);
}

TEST_F(MonitorLink, TableReadAndWriteBack) {
    monitor->install_table(factory_rows(7));
    FlashMCT table;
    // The 7-row table replaces the fixture's 8 rows. Reading needs one dump of row 0 for the count
    // and then one per row, 8 in all; the last is row 6 at 0x4000 + 144.
    ASSERT_TRUE(table.read(link));
    EXPECT_EQ(table.count(), 7u);
    EXPECT_EQ(table.entries(), factory_rows(7));
    // Row 0 once for the count, then every row.
    auto dumps = monitor->requests_with(0x02);
    ASSERT_EQ(dumps.size(), 8u);
    EXPECT_EQ(dumps[7], FmDumpCmd(0x4000 + 6 * 24, 24).request());

    table[2].entry = 0xABCD;
    // Only row 2 was changed, and the check on row 1 shows the other rows are written back
    // unchanged.
    ASSERT_TRUE(table.write(link, clock));
    EXPECT_EQ(monitor->row(2).entry, 0xABCDu);
    EXPECT_EQ(monitor->row(1), factory_rows(7)[1]);
}

TEST_F(MonitorLink, PartialPageKeepsTheFlashAroundTheRange) {
    {
        std::lock_guard lock(monitor->mutex);
        std::fill(monitor->flash.begin() + 0x4200, monitor->flash.begin() + 0x4300, 0x5A);
    }
    // The range 0x4210..0x4300 covers only part of page 0x4200. The page is dumped once and the 16
    // bytes below the range are kept as 0x5A.
    block_module module(0x4210, pattern(0xF0, 1));
    EXPECT_EQ(program_range(link, clock, module, 0x4210, 0x4300, 0), "");
    ASSERT_EQ(monitor->requests_with(0x03).size(), 1u);
    EXPECT_EQ(monitor->requests_with(0x02), std::vector<bytes>{FmDumpCmd(0x4200, 256).request()});
    EXPECT_EQ(monitor->flash_range(0x4200, 0x4210), bytes(16, 0x5A));
    EXPECT_EQ(monitor->flash_range(0x4210, 0x4300), pattern(0xF0, 1));

    // A page that cannot be read back is filled with the erased value around the range.
    monitor->silent_dumps.insert(0x4200);
    EXPECT_EQ(program_range(link, clock, module, 0x4210, 0x4300, 0), "");
    EXPECT_EQ(monitor->flash_range(0x4200, 0x4210), bytes(16, 0xFF));
    EXPECT_EQ(monitor->requests_with(0x02).size(), 1u + FmDumpCmd::attempts);
}

TEST_F(MonitorLink, ProgressOverSixtyFourPagesAndTheBusyWait) {
    std::atomic<std::uint8_t> progress{77};
    monitor->watched_progress = &progress;
    block_module module(0, pattern(0x4000, 3));
    // The progress target runs from 0 to 100 over 64 pages of 256 bytes. The value seen at page
    // k's program request is k*100/64 truncated: 0, 1, 3 (3.125), 4 (4.6). It overwrites the
    // starting 77.
    EXPECT_EQ(program_range(link, clock, module, 0, 0x4000, 0, {&progress, 0, 100}), "");
    ASSERT_EQ(monitor->progress_at_program.size(), 64u);
    EXPECT_EQ(monitor->progress_at_program[0], 0);
    EXPECT_EQ(monitor->progress_at_program[1], 1);
    EXPECT_EQ(monitor->progress_at_program[2], 3);
    EXPECT_EQ(monitor->progress_at_program[3], 4);
    EXPECT_EQ(progress.load(), 100);
    EXPECT_EQ(monitor->flash_range(0, 0x4000), pattern(0x4000, 3));
    // Each page: program, then status while busy (two busy replies and one idle).
    EXPECT_EQ(monitor->requests_with(0x01).size(), 64u * 3);
}

TEST_F(MonitorLink, ARefusedPageStopsTheRange) {
    // Page 0x4300 is refused. The programming request is retried attempts times, then the range
    // stops. 0x4400 is never written, and progress is 25 of 100 after one page of four.
    monitor->refused_pages.insert(0x4300);
    std::atomic<std::uint8_t> progress{0};
    block_module module(0x4200, pattern(0x400, 9));
    EXPECT_EQ(program_range(link, clock, module, 0x4200, 0x4600, 0, {&progress, 0, 100}),
              "the board did not accept flash page 0x4300");
    auto programs = monitor->requests_with(0x03);
    ASSERT_EQ(programs.size(), 1u + FmProgramCmd::attempts); // page 0x4200, then three tries of 0x4300
    // Index 3 is the third address byte, since the command byte comes before a big-endian address:
    // 00 00 43 00.
    EXPECT_EQ(programs.back()[3], 0x43);
    EXPECT_EQ(progress.load(), 25); // one of four pages done
    EXPECT_EQ(monitor->flash_range(0x4400, 0x4500), bytes(256, 0xFF));

    // A board that never stops being busy is given up on (after 10 s by the engine clock).
    monitor->refused_pages.clear();
    // The status stays busy for every poll, so the writer gives up on the first page.
    monitor->busy_polls = 1 << 30;
    EXPECT_EQ(program_range(link, clock, module, 0x4200, 0x4600, 0),
              "the board stayed busy after flash page 0x4200");
}

TEST_F(MonitorLink, TableUpdateWritesTheRowAndTheTableCrc) {
    block_module module(0, pattern(0x100, 4), 3, 0x0B);
    // The same three range values go to program_range, module_range_crc, verify_range and
    // update_table_entry, so the CRC the board computes and the one stored in the row describe the
    // same bytes.
    ASSERT_EQ(program_range(link, clock, module, 0x11200, 0x13300, 0x11200), "");
    const std::uint32_t crc = module_range_crc(module, 0x11200, 0x13300, 0x11200);
    EXPECT_EQ(verify_range(link, 0x11200, 0x13300, crc), "");
    EXPECT_EQ(update_table_entry(link, clock, module, 0x11200, 0x13300, 0x11200, {4, 0x5F6B, 0}), "");
    FlashMCTEntry row = monitor->row(4);
    // The entry comes from the request, and the version (3, 0x0B) from the module. The row stores
    // the range's last byte 0x132FF, not its end 0x13300. The third request value goes into the
    // sixth field and the CRC into the seventh.
    EXPECT_EQ(row, (FlashMCTEntry{0x5F6B, 3, 0x0B, 0x11200, 0x132FF, 0, crc, 0}));
    FlashMCT table;
    ASSERT_TRUE(table.read(link));
    // Row 0's crc_rtm is rewritten with the CRC of the whole table, and row 5 is left as it was.
    EXPECT_EQ(table.entry(0).crc_rtm, table.table_crc());
    EXPECT_EQ(table.entry(5), factory_rows(8)[5]);

    // The board's CRC is compared with the module's.
    monitor->wrong_crc = true;
    // With wrong_crc the board reports a different CRC, so verify returns a message.
    EXPECT_NE(verify_range(link, 0x11200, 0x13300, crc), "");
}

TEST_F(MonitorLink, TableUpdateRefusals) {
    block_module module(0, pattern(0x100, 4));
    const bytes before = monitor->flash_range(0x4000, 0x4200);
    // An index beyond the table would name row 0: refused.
    monitor->install_table(factory_rows(7));
    const bytes seven_rows = monitor->flash_range(0x4000, 0x4200);
    // Index 7 of a 7-row table would name row 0, as entry() does, so the update is refused and the
    // table bytes are unchanged.
    EXPECT_NE(update_table_entry(link, clock, module, 0x14000, 0x3FD00, 0x14000, {7, 0x5F6A, 0}), "");
    EXPECT_EQ(monitor->flash_range(0x4000, 0x4200), seven_rows);
    // A table that cannot be read is not rewritten.
    monitor->install_table(factory_rows(8));
    // Row 3 cannot be dumped, so the update is refused before anything is programmed. before was
    // taken from the fixture's 8-row table, so reinstalling 8 rows restores it.
    monitor->silent_dumps.insert(0x4000 + 3 * 24);
    EXPECT_NE(update_table_entry(link, clock, module, 0x4200, 0x11200, 0, {3, 0x5F3D, 0x4600}), "");
    EXPECT_EQ(monitor->flash_range(0x4000, 0x4200), before);
    EXPECT_TRUE(monitor->requests_with(0x03).empty());
}
