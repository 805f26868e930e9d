/*
 * Tests the data the build installs: locating and reading the installation settings file, loading
 * the shipped chip database with every chip valid, the firmware files as strict S-records, the
 * default workspace against the generated default personality, and an install into a fresh prefix.
 * The settings variable is cleared before and after each test, so a value left in the environment
 * cannot change which settings file is found. Paths are built from macros that give the build's
 * binary folder and its install command.
 */
#include "config/chip_database.h"
#include "config/errorclass.h"
#include "config/installation_settings.h"
#include "config/target_emulator_equalizer.h"
#include "config/workspace_model.h"
#include "q8/default_modules.h"
#include "test_files.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

// Settings paths are compared against this folder, and each directory in them ends in a slash.
const std::string build_share = std::string(Q8_BINARY_DIR) + "/share/q8tools/";

// Checks one strict S-record line: hex digits throughout and the 8-bit sum of the bytes 0xFF.
bool strict_record(const std::string& line) {
    // A record is 'S', a type character, then hex pairs, so a valid line has even length and holds
    // at least the count pair.
    if (line.size() < 4 || line[0] != 'S' || (line.size() - 2) % 2 != 0)
        return false;
    unsigned sum = 0;
    for (size_t i = 2; i < line.size(); i += 2)
        sum += static_cast<unsigned>(std::stoul(line.substr(i, 2), nullptr, 16));
    // The first pair counts the bytes after it, so the line must be count*2+4 long, and all bytes
    // summed, checksum included, must end in 0xFF; e.g. "S1030000FC" has count 3, length 10 and
    // sum 03+00+00+FC = 0xFF.
    return std::stoul(line.substr(2, 2), nullptr, 16) * 2 + 4 == line.size() && (sum & 0xFF) == 0xFF;
}

class InstalledData : public ::testing::Test {
protected:
    void SetUp() override { unsetenv(installation_settings_variable); }
    void TearDown() override { unsetenv(installation_settings_variable); }
};

} // namespace

// With no variable set, the settings file is found from the program's bin folder.
TEST_F(InstalledData, SettingsAreFoundBesideTheProgram) {
    const installation_settings settings = find_installation_settings(std::string(Q8_BINARY_DIR) + "/bin");
    EXPECT_EQ(settings.database_directory, build_share + "database/");
    EXPECT_EQ(settings.database_filename, build_share + "database/vizezo.zu");
    EXPECT_EQ(settings.bin_directory, std::string(Q8_BINARY_DIR) + "/bin/");
    EXPECT_EQ(settings.default_workspace_path(), build_share + "database/DEFAULT.wsp");
    EXPECT_EQ(settings.source, build_share + "installation.ini");
}

TEST_F(InstalledData, SettingsFileCanBeNamedAndMustBeComplete) {
    scratch_folder folder;
    write_text(folder.file("settings.ini"), "[1.00.00]\ndatabase_filename=\nbin_directory=\n"
                                            "database_directory=/opt/q8/db\n");
    // Naming the file through the variable makes the lookup use it, although the bin folder given
    // does not exist.
    setenv(installation_settings_variable, folder.file("settings.ini").c_str(), 1);
    const installation_settings settings = find_installation_settings("/nonexistent/bin");
    EXPECT_EQ(settings.database_directory, "/opt/q8/db/");
    EXPECT_EQ(settings.database_filename, "/opt/q8/db/vizezo.zu"); // empty gives "vizezo.zu"
    EXPECT_FALSE(settings.bin_directory.empty());                  // empty gives the current folder

    // Without database_directory the file is incomplete, and the lookup throws code 24834 with
    // this fixed report.
    write_text(folder.file("settings.ini"), "[1.00.00]\ndatabase_filename=x.zu\nbin_directory=.\n");
    try {
        find_installation_settings("/nonexistent/bin");
        FAIL() << "no error";
    } catch (const Errorclass& error) {
        EXPECT_EQ(error.code(), 24834);
        EXPECT_EQ(error.report(),
                  "Nimbrel has not been installed correctly, please reinstall\nError 24834\n \n");
    }
}

TEST_F(InstalledData, DatabaseLoadsWithEveryChipValid) {
    const installation_settings settings = read_installation_settings_file(build_share + "installation.ini");
    tvusb_dbmodel database;
    EXPECT_EQ(database.load(settings.database_filename, settings.database_directory), std::nullopt);
    EXPECT_TRUE(database.dropped_chips().empty());
    // Nothing was dropped, so there is one chip and one listed name for each description file.
    EXPECT_EQ(database.chips().size(), database.chip_files.size());
    EXPECT_EQ(database.chip_names.size(), database.chip_files.size());
    for (const auto& [name, chip] : database.chips()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(chip->chip_name, name);
        for (const cldb::MBinHeader& module : chip->modules)
            EXPECT_TRUE(module.is_valid());
        // Module names are five characters, with shorter ones padded by a leading space; every
        // chip has them in this order.
        EXPECT_EQ(chip->modules[0].module_name(), " NANO");
        EXPECT_EQ(chip->modules[1].module_name(), "MICRO");
        EXPECT_EQ(chip->modules[2].module_name(), " FPGA");
        EXPECT_GE(chip->io.registers().size(), 20u);
        EXPECT_TRUE(std::find(database.chip_names.begin(), database.chip_names.end(), name) !=
                    database.chip_names.end());
    }
    // Spot checks against the assembler's product table: ROM and RAM sizes per product.
    struct product_case {
        const char* chip;
        int32_t rom, ram;
        const char* family;
    };
    for (const product_case& c :
         {product_case{"TV86801", 2048, 128, " A"}, product_case{"TV86806", 4096, 128, " A"},
          product_case{"TV89602", 6144, 256, " B"}, product_case{"TV89630", 8160, 256, " B"},
          product_case{"TV91302", 3040, 96, " B"}}) {
        const target_model* chip = database.find_chip(c.chip);
        ASSERT_NE(chip, nullptr) << c.chip;
        EXPECT_EQ(chip->rom_size, c.rom) << c.chip;
        EXPECT_EQ(chip->ram_size, c.ram) << c.chip;
        EXPECT_EQ(chip->cpu_family_text(), c.family) << c.chip;
    }
    EXPECT_EQ(database.chips().size(), 39u); // 38 distinct products and DEFAULT

    // Every platform has a firmware file of strict S-records with its version in the header record.
    ASSERT_EQ(database.emulators.size(), database.emulator_files.size());
    // Each firmware file is read from the database folder; every line must pass strict_record, and
    // more than 100 lines are required.
    for (const std::string& platform : database.emulators) {
        std::istringstream lines(
            read_text(settings.database_directory + database.emulator_files.at(platform)));
        std::string line;
        size_t count = 0;
        while (std::getline(lines, line)) {
            EXPECT_TRUE(strict_record(line)) << line;
            ++count;
        }
        EXPECT_GT(count, 100u);
    }
}

TEST_F(InstalledData, DefaultWorkspaceSelectsDefaultAndMatchesTheBoard) {
    const installation_settings settings = read_installation_settings_file(build_share + "installation.ini");
    tvusb_dbmodel database;
    ASSERT_EQ(database.load(settings.database_filename, settings.database_directory), std::nullopt);

    // The board's flash holds the modules of the generated header.
    std::array<cldb::MBinHeader, 3> board;
    // Each of the three headers is parsed from the generated personality at its own offset, 64
    // bytes apiece.
    board[0].parse(q8_installation::default_personality + q8_installation::default_nano_offset, 64);
    board[1].parse(q8_installation::default_personality + q8_installation::default_micro_offset, 64);
    board[2].parse(q8_installation::default_personality + q8_installation::default_fpga_offset, 64);
    // The personality file written on disk must equal the generated bytes exactly.
    EXPECT_EQ(read_text(q8_installation::default_personality_path),
              std::string(reinterpret_cast<const char*>(q8_installation::default_personality),
                          sizeof q8_installation::default_personality));

    workspacemodel workspace;
    std::string title;
    int dialogs = 0;
    // The equalizer asks for the board's headers through the first callback, sets the title
    // through the second and counts dialogs through the third; opening the default workspace is
    // expected to select DEFAULT, set the title and open no dialog.
    target_emulator_equalizer equalizer(
        workspace, [&] { return board; }, [&](const std::string& text) { title = text; }, [&] { ++dialogs; });
    workspace.open(settings.default_workspace_path(), database);
    EXPECT_EQ(workspace.current_target(), database.default_target());
    EXPECT_EQ(title, "nimbrel - DEFAULT.wsp - DEFAULT");
    EXPECT_EQ(dialogs, 0);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(board[i].is_valid() && board[i] == database.default_target()->modules[i]);
}

TEST_F(InstalledData, InstalledTreeFindsItsOwnData) {
    scratch_folder prefix;
    const std::string command = std::string("\"") + Q8_CMAKE_COMMAND + "\" --install \"" + Q8_BINARY_DIR +
                                "\" --component q8_data --prefix \"" + prefix.path().string() +
                                "\" > /dev/null";
    // Installs only the data component into a scratch prefix, with output discarded, and requires
    // the command to succeed before settings are looked for from the prefix's bin folder.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const installation_settings settings = find_installation_settings(prefix.file("bin"));
    EXPECT_EQ(settings.database_directory, prefix.folder() + "share/q8tools/database/");
    EXPECT_EQ(settings.bin_directory, prefix.folder() + "bin/");
    tvusb_dbmodel database;
    EXPECT_EQ(database.load(settings.database_filename, settings.database_directory), std::nullopt);
    EXPECT_TRUE(database.dropped_chips().empty());
}
