// Every example program assembles cleanly from its folder; its ROM and HEX files describe the same
// memory when read back as the debugger reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "assembler/driver.h"
#include "assembler/file_system.h"
#include "assembler_test_support.h"

namespace marlox::test {
namespace {

// The examples are copied into a per-process temporary folder, so output files stay out of the
// source tree and parallel runs do not collide. The working directory is changed because the
// assembler is given only the bare base name, and it is restored at the end.
TEST(ExamplesTest, EveryExampleAssemblesCleanly) {
    namespace fs = std::filesystem;
    fs::path examples = fs::path(Q8_SOURCE_DIR) / "examples";
    fs::path work = fs::temp_directory_path() / ("marlox-examples-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(examples, work, fs::copy_options::recursive);
    fs::path previous = fs::current_path();
    fs::current_path(work);
    int assembled = 0;
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path().extension() != ".asm")
            continue;
        std::string base = entry.path().stem().string();
        std::ostringstream out;
        std::ostringstream err;
        DiskFileSystem files;
        int status = runAssembler({base}, files, out, err);
        EXPECT_EQ(status, 0) << base << ": " << err.str();
        EXPECT_EQ(err.str(), "") << base;
        EXPECT_NE(out.str().find("\nComplete!\n"), std::string::npos) << base;
        // A missing output file reads as "", so the checks below fail instead of throwing.
        auto read = [&](const char* extension) {
            std::optional<std::string> text = files.readFile((work / (base + extension)).string());
            return text.value_or("");
        };
        std::map<int, int> rom = readRomFile(read(".rom"));
        EXPECT_FALSE(rom.empty()) << base;
        for (const HexRecord& record : readHexFile(read(".hex"))) {
            EXPECT_TRUE(record.checksumValid) << base;
            // Only type-0 records are compared, since the loop condition also tests the type.
            // Addresses that the ROM file does not list are skipped.
            for (std::size_t i = 0; i < record.data.size() && record.type == 0; ++i) {
                int address = record.address + static_cast<int>(i);
                if (rom.count(address)) {
                    EXPECT_EQ(rom[address], record.data[i]) << base << " at " << address;
                }
            }
        }
        EXPECT_NE(read(".lst").find("SYMBOLIC REFERENCE TABLE"), std::string::npos);
        ++assembled;
    }
    // The conditional example also assembles its family-A branch.
    {
        std::ostringstream out;
        std::ostringstream err;
        DiskFileSystem files;
        // Assembling again with -p86801 rewrites conditional.lst, which must then report family A.
        EXPECT_EQ(runAssembler({"conditional", "-p86801"}, files, out, err), 0) << err.str();
        std::optional<std::string> listing = files.readFile((work / "conditional.lst").string());
        EXPECT_NE(listing.value_or("").find("CPU Family=A"), std::string::npos);
    }
    fs::current_path(previous);
    fs::remove_all(work);
    // At least five examples must have assembled, so an empty or wrongly copied folder cannot pass
    // unnoticed.
    EXPECT_GE(assembled, 5);
}

} // namespace
} // namespace marlox::test
