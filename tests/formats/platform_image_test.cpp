// What a file for the whole flash is: the installation's platform image passes, a firmware or boot
// module, an image with a spoilt table or module is named for what it is; and the maintenance log's
// lines and appends.
#include "formats/flash_module.h"
#include "formats/maintenance_log.h"
#include "formats/platform_image.h"
#include "q8/default_modules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace cldb;

namespace {

// Binary mode keeps CR characters as they are in the file.
std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The load result is dropped; the check is left to judge the module.
SRecModule load(const std::string& text) {
    SRecModule module;
    std::istringstream stream(text);
    module.load(stream);
    return module;
}

// The platform image with one data byte of the record at `address` changed (checksum kept right).
std::string spoil(std::string text, std::uint32_t address) {
    // "S2", byte count 0x24 and the 6-digit address find the S2 data record for that address. The
    // count of 36 covers 3 address bytes, 32 data bytes and the checksum.
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "S224%06X", address);
    std::size_t at = text.find(wanted);
    EXPECT_NE(at, std::string::npos);
    // First data byte and the checksum: +1 and -1 keep the sum.
    auto bump = [&](std::size_t where, int by) {
        // Reads the two hex digits at `where` as one byte.
        int value = std::stoi(text.substr(where, 2), nullptr, 16);
        char digits[3];
        // The mask wraps the byte, so 0xFF + 1 becomes 00.
        std::snprintf(digits, sizeof digits, "%02X", (value + by) & 0xFF);
        text.replace(where, 2, digits);
    };
    // "S224" plus six address digits is 10 characters, so at + 10 is the first data byte.
    bump(at + 10, 1);
    // The checksum is the two characters just before the record's '\n'.
    bump(text.find('\n', at) - 2, -1);
    return text;
}

} // namespace

// The installation's image must pass with six modules, boot code first and firmware 2.5 second.
// The overwritten list names the Module Control Table before the modules.
TEST(PlatformImage, TheInstallationsImageIsComplete) {
    platform_check check = check_platform_image(load(read_text(q8_installation::platform_image_path)));
    ASSERT_TRUE(check.complete) << check.problem;
    ASSERT_EQ(check.modules.size(), 6u);
    EXPECT_EQ(check.modules[0].name, "boot code");
    EXPECT_EQ(check.modules[1].name, "firmware");
    EXPECT_EQ(check.modules[1].major, 2);
    EXPECT_EQ(check.modules[1].minor, 5);
    EXPECT_EQ(overwritten_text(check),
              "the Module Control Table, boot code, firmware, Q8 code, netlist MICRO, "
              "netlist NANO, netlist FPGA");
}

// Each refused file must produce a problem that starts with the given text, and no modules.
TEST(PlatformImage, OtherFilesAreNamedForWhatTheyAre) {
    const std::string image = read_text(q8_installation::platform_image_path);
    const std::string firmware = read_text(q8_installation::default_firmware_path);
    struct refused {
        const char* what;
        std::string text;
        std::string problem_starts;
    };
    // Changing a byte at 0x4020 spoils the Module Control Table at 0x4000. A byte at 0x4300 falls
    // inside the firmware range 0x4200 to 0x111FF, so the table stays good and the firmware fails
    // to match.
    const refused cases[] = {
        {"firmware module", firmware,
         "is a firmware module 02.05 holding flash 0x4200 to 0x65FF only, not a "
         "complete platform image"},
        {"boot module", "S00C00005645523D30322E3035D4\nS1070400B0071E55CA\nS9030400F8\n",
         "is a module 02.05 holding flash 0x400 to 0x403 only"},
        {"table spoilt", spoil(image, 0x4020),
         "is a platform module 02.05 holding flash 0x0 to 0x1A03F only, not a complete platform image (its "
         "Module Control Table at 0x4000 fails its CRC)"},
        {"firmware spoilt", spoil(image, 0x4300),
         "has a Module Control Table, but its firmware (0x4200 to "
         "0x111FF) does not match"},
        {"not S-records", "S1FFgarbage\n", "is not a valid S-record file"},
    };
    for (const refused& c : cases) {
        platform_check check = check_platform_image(load(c.text));
        EXPECT_FALSE(check.complete) << c.what;
        // rfind from position 0 can only match at 0, which makes this a starts-with test.
        EXPECT_EQ(check.problem.rfind(c.problem_starts, 0), 0u) << c.what << ": " << check.problem;
        EXPECT_TRUE(check.modules.empty()) << c.what;
    }
}

TEST(MaintenanceLog, LinesStayOneLineAndAppendsKeepEarlierLines) {
    // The after and file fields hold a tab and newlines. In the expected line each becomes a
    // space, so the entry stays one tab-separated line, and time 0 gives the epoch timestamp.
    maintenance_record entry{"flash fwrite firmware", "SIM",      "firmware 01.02",
                             "firmware\t02.05\n",     "a\nb.s19", "done"};
    EXPECT_EQ(maintenance_line(entry, 0),
              "1970-01-01T00:00:00Z\toperation=flash fwrite firmware\tport=SIM\tbefore=firmware 01.02\tafter="
              "firmware 02.05 \tfile=a b.s19\tresult=done\n");
    // A random folder name keeps separate runs apart. The "deeper" folder does not exist yet, so
    // the first append must create it.
    std::random_device seed;
    const auto folder = std::filesystem::temp_directory_path() / ("q8log-" + std::to_string(seed()));
    const std::string path = (folder / "deeper" / "maintenance.log").string();
    EXPECT_EQ(append_maintenance_line(path, "one\n"), "");
    EXPECT_EQ(append_maintenance_line(path, "two\n"), "");
    // The second append kept the first line.
    EXPECT_EQ(read_text(path), "one\ntwo\n");
    // A path that cannot be a file is reported, not thrown.
    EXPECT_NE(append_maintenance_line((folder / "deeper").string(), "three\n"), "");
    // Removes the folder and everything in it.
    std::filesystem::remove_all(folder);
}
