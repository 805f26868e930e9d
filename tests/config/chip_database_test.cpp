/*
 * Tests the module header parser, the chip database loader and the size fields of a target
 * configuration. Database tests copy a fixture database into a scratch folder, and SetUp writes
 * two personality files beside it; each test must call load before it queries chips. The load
 * keeps some chips and reports others as dropped, and chips without a readable personality can
 * still stay by name, as the validity test pins down. find_chip_for_modules then maps a board's
 * three module headers back to the one chip that carries them.
 */
#include "config/chip_database.h"
#include "config/errorclass.h"
#include "config/target_configuration.h"
#include "module_files.h"
#include "test_files.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// The fixture database copied to a scratch folder, with the personality files written beside it.
class ChipDatabase : public ::testing::Test {
protected:
    // good.per and bad.per get different numbers, and bad.per also gets the extra true flag;
    // missing.per is not written here, so chips naming it load without a personality until a test
    // writes it.
    void SetUp() override {
        std::filesystem::copy(fixture("chipdb"), folder.path());
        write_personality(folder.file("good.per"), 1);
        write_personality(folder.file("bad.per"), 2, true);
    }
    // Returns std::nullopt on success and a message when the database has no default chip; a
    // missing file throws Errorclass instead, as the last database test shows.
    std::optional<std::string> load() { return database.load(folder.file("vizezo.zu"), folder.folder()); }

    scratch_folder folder;
    tvusb_dbmodel database;
};

} // namespace

TEST(ModuleHeader, Checks) {
    const std::vector<uint8_t> body = sample_body(300, 5);
    const cldb::MBinHeader::bytes_type good =
        cldb::MBinHeader::compose("MICRO", "PB02B", "NET", 1, 0x0A, body, "free");
    cldb::MBinHeader header;
    ASSERT_TRUE(header.parse(good.data(), good.size()));
    EXPECT_EQ(header.module_name(), "MICRO");
    // Version bytes 1 and 0x0A come back as the text "01.0A", with the minor field written in two
    // hex digits, while minor_version gives the number 10.
    EXPECT_EQ(header.version_text(), "01.0A");
    EXPECT_EQ(header.major_version(), 1);
    EXPECT_EQ(header.minor_version(), 10);
    EXPECT_EQ(header.body_length(), 300u);
    EXPECT_EQ(header.body_checksum(), cldb::MBinHeader::checksum_of(body.data(), body.size()));
    // The second and third composed fields are each padded to seven characters: "PB02B" takes two
    // spaces and "NET" four, and the version text follows.
    EXPECT_EQ(header.display_text(), "PB02B  NET    01.0A");
    EXPECT_FALSE(header.parse(good.data(), 63));

    // Each case damages its own copy of the good header: text overwrites bytes from offset, or,
    // with no text, the last byte is raised by one; fix_sum then recomputes the header checksum,
    // so only the intended damage is tested.
    struct damage_case {
        const char* what;
        size_t offset;
        const char* text; // written at offset
        bool fix_sum;
        bool valid;
    };
    // Only the mixed-case checksum stays valid, so checksum digits are accepted in either case;
    // the others break the length field, the checksum digits, the magic text or the printable
    // range.
    const damage_case cases[] = {
        {"sum 1 modulo 256", 63, nullptr, false, false},
        {"length with a hex digit", 29, "00001A00", true, false},
        {"mixed-case checksum", 37, "1a2B", true, true},
        {"checksum not hex", 37, "12G4", true, false},
        {"wrong magic", 0, "tarvane", true, false},
        {"unprintable byte", 50, "\x01", true, false},
    };
    for (const damage_case& c : cases) {
        cldb::MBinHeader::bytes_type raw = good;
        if (c.text)
            std::copy(c.text, c.text + std::strlen(c.text), raw.begin() + c.offset);
        else
            raw[63] = static_cast<uint8_t>(raw[63] + 1);
        // The first case skips this, so its header sum stays off by one and the sum check alone
        // rejects it.
        if (c.fix_sum)
            fix_header_checksum(raw);
        EXPECT_EQ(cldb::MBinHeader().parse(raw.data(), raw.size()), c.valid) << c.what;
    }
}

TEST(ModuleHeader, ComparisonAndReading) {
    const auto a = cldb::MBinHeader::compose(" NANO", "A", "B", 1, 2, sample_body(10, 1));
    const auto b = cldb::MBinHeader::compose(" NANO", "A", "B", 1, 3, sample_body(10, 1));
    cldb::MBinHeader first, second, invalid, other_invalid;
    first.parse(a.data(), a.size());
    second.parse(b.data(), b.size());
    // The headers differ only in the minor version, 2 against 3, and that alone makes them
    // unequal.
    EXPECT_FALSE(first == second);
    EXPECT_TRUE(invalid == other_invalid); // both invalid
    EXPECT_FALSE(first == invalid);
    second = first;
    EXPECT_TRUE(first == second);

    std::string stream_bytes(reinterpret_cast<const char*>(a.data()), a.size());
    std::istringstream whole(stream_bytes), short_stream(stream_bytes.substr(0, 40));
    // read takes a whole header from the stream; 40 bytes cannot hold one, so the short stream
    // fails.
    EXPECT_TRUE(cldb::MBinHeader().read(whole));
    EXPECT_FALSE(cldb::MBinHeader().read(short_stream));
}

TEST_F(ChipDatabase, ValidityRulesDecideWhichChipsLoad) {
    EXPECT_EQ(load(), std::nullopt);
    ASSERT_NE(database.default_target(), nullptr);
    EXPECT_EQ(database.default_target(), database.find_chip("DEFAULT"));
    // DEFAULT and SAMENAME stay by name although their personality files are missing.
    EXPECT_NE(database.find_chip("GOOD"), nullptr);
    EXPECT_NE(database.find_chip("SAMENAME"), nullptr);
    EXPECT_EQ(database.find_chip("RENAMED"), nullptr);
    EXPECT_EQ(database.find_chip("BADHEADER"), nullptr);
    EXPECT_EQ(database.find_chip("good"), nullptr); // exact names only
    // The two chips left out are reported by their listed names, in this order.
    EXPECT_EQ(database.dropped_chips(), (std::vector<std::string>{"BADHEADER", "RENAMED"}));
    // GOOD's headers parse from good.per, while DEFAULT has no personality file, so its first
    // header stays unparsed.
    EXPECT_TRUE(database.find_chip("GOOD")->modules[2].is_valid());
    EXPECT_FALSE(database.default_target()->modules[0].is_valid());
    // Five names are listed, and the two dropped chips are counted among them.
    EXPECT_EQ(database.chip_names.size(), 5u);
    EXPECT_EQ(database.emulator_files.at("board firmware"), "firmware.s19");
}

TEST_F(ChipDatabase, RenamedChipWithReadablePersonalityEntersUnderItsListedName) {
    write_personality(folder.file("missing.per"), 3);
    EXPECT_EQ(load(), std::nullopt);
    const target_model* chip = database.find_chip("RENAMED");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->chip_name, "SOMETHING_ELSE");
}

TEST_F(ChipDatabase, AccessorsAndIoRegisters) {
    load();
    const target_model& good = *database.find_chip("GOOD");
    EXPECT_EQ(good.ram_size_text(), "0x100"); // read as decimal 256
    EXPECT_EQ(good.rom_size_text(), "0x1fe0");
    EXPECT_EQ(good.fifo_size_text(), "0x400");
    EXPECT_EQ(good.package_pins_text(), "28");
    EXPECT_EQ(database.default_target()->package_pins_text(), "28"); // given as 0x001c
    EXPECT_EQ(good.personality_board_number_text(), "2");
    EXPECT_EQ(good.cpu_family_text(), " B");
    EXPECT_EQ(database.find_chip("SAMENAME")->cpu_family_text(), "B-series");
    const std::vector<io_register> rows = good.io.registers();
    ASSERT_EQ(rows.size(), 3u); // the one-string entry is skipped
    EXPECT_EQ(rows[0].name, "P0_DATA");
    EXPECT_EQ(rows[1].address, 1);
    EXPECT_EQ(rows[1].type, "");
    EXPECT_EQ(rows[2].address, 0x10);
    EXPECT_EQ(rows[2].fourth, "USB device address");

    target_model chip;
    // Leading zero reads as octal and 0x as hex: "034" gives 28 pins and "0x10" gives board 16,
    // while set_ram_size takes "80" as 0x80.
    chip.set_package_pins("034");
    chip.set_personality_board_number("0x10");
    chip.set_ram_size("80");
    chip.set_rom_size("0x1FE0");
    EXPECT_EQ(chip.package_pins, 28);
    EXPECT_EQ(chip.personality_board_number, 16);
    EXPECT_EQ(chip.ram_size, 0x80);
    EXPECT_EQ(chip.rom_size, 0x1FE0);
}

TEST_F(ChipDatabase, TheChipOfABoardIsTheOneWithItsModules) {
    write_personality(folder.file("missing.per"), 3); // RENAMED, DEFAULT and SAMENAME now load it
    load();
    const target_model& good = *database.find_chip("GOOD");
    // A board carrying exactly GOOD's headers maps back to GOOD itself, compared by address.
    EXPECT_EQ(database.find_chip_for_modules(good.modules), &good);
    // DEFAULT is preferred among chips with the same modules; the others by name.
    const target_model& fallback = *database.default_target();
    ASSERT_TRUE(fallback.modules[0].is_valid());
    EXPECT_EQ(database.find_chip_for_modules(fallback.modules), &fallback);
    // A board without a module, or with modules no chip has, has no chip.
    std::array<cldb::MBinHeader, 3> partial = good.modules;
    partial[1] = cldb::MBinHeader();
    EXPECT_EQ(database.find_chip_for_modules(partial), nullptr);
    std::array<cldb::MBinHeader, 3> mixed = good.modules;
    mixed[2] = fallback.modules[2];
    EXPECT_EQ(database.find_chip_for_modules(mixed), nullptr);
    // Empty braces give three default headers, all unparsed, like the invalid headers compared
    // earlier.
    EXPECT_EQ(database.find_chip_for_modules({}), nullptr);
}

TEST_F(ChipDatabase, MissingFilesAndMissingDefault) {
    std::filesystem::remove(folder.file("good.chp"));
    try {
        load();
        FAIL() << "no error";
    } catch (const Errorclass& error) {
        // Removing a description file that the database names makes load throw code 2, with the
        // missing path as the message.
        EXPECT_EQ(error.code(), 2);
        EXPECT_EQ(error.message(), folder.file("good.chp"));
    }
    tvusb_dbmodel missing;
    EXPECT_THROW(missing.load(folder.file("none.zu"), folder.folder()), Errorclass);

    // This database lists only GOOD and no DEFAULT: load keeps GOOD but returns the reinstall
    // message and leaves default_target null.
    write_text(folder.file("nodefault.zu"), "[tarvane_chip_database]\nchip_files(GOOD)=good2.chp\n");
    write_text(folder.file("good2.chp"), "[target]\npersonality=good.per\nchip_name=GOOD\n");
    tvusb_dbmodel without_default;
    EXPECT_EQ(without_default.load(folder.file("nodefault.zu"), folder.folder()),
              std::string("corrupt database, please reinstall NIMBREL"));
    EXPECT_EQ(without_default.default_target(), nullptr);
    EXPECT_NE(without_default.find_chip("GOOD"), nullptr);
}

// These texts are zero-padded to four hex digits ("0x0100"), unlike the target_model texts
// ("0x100"); set_rom_size("800") takes the digits as hex, giving 0x800.
TEST(TargetConfiguration, SizesAreKeptAsNumbersAndFourDigitTexts) {
    target_configuration configuration;
    EXPECT_EQ(configuration.fifo_size(), 1024);
    EXPECT_EQ(configuration.ram_size_text(), "0x0100");
    EXPECT_EQ(configuration.rom_size_text(), "0x1fe0");
    configuration.set_rom_size("800");
    configuration.set_fifo_size("0x40");
    EXPECT_EQ(configuration.rom_size(), 0x800);
    EXPECT_EQ(configuration.rom_size_text(), "0x0800");
    EXPECT_EQ(configuration.fifo_size_text(), "0x0040");
}
