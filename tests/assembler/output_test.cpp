// Output files: ROM and HEX bytes read back with the image readers, padding, truncation, checksum,
// closing report and usage maps.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "assembler_test_support.h"

namespace marlox::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(OutputTest, EmptySource) {
    RunResult run = assembleText("");
    EXPECT_EQ(run.rom, "");
    EXPECT_EQ(run.hex, ":00000001FF\n");
    EXPECT_EQ(run.out, "MARLOX Version 2.04\nFor A and B series USB Microcontrollers\n\nComplete!\n");
    EXPECT_EQ(run.status, 0);
}

TEST(OutputTest, ThirtyThreeBytesWithFillByte) {
    std::string source;
    for (int i = 0; i < 33; ++i)
        source += "        db " + std::to_string(i) + "\n";
    RunResult run = assembleText(source, {"-c", "my.cfg"}, {{"my.cfg", "fillrom 0FFh\n"}});
    std::vector<std::string> lines = splitLines(run.rom);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "00 01 02 03 04 05 06 07");
    EXPECT_EQ(lines[4], "20 ");
    EXPECT_EQ(run.rom.substr(run.rom.size() - 4), "20 \n");
    std::vector<HexRecord> records = readHexFile(run.hex);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(splitLines(run.hex)[1], ":20002000"
                                      "20" +
                                          std::string(62, 'F') + "BF");
    for (const HexRecord& record : records)
        EXPECT_TRUE(record.checksumValid);
    EXPECT_EQ(records[2].type, 1);
    // Both files give the same memory.
    std::map<int, int> fromRom = readRomFile(run.rom);
    for (const HexRecord& record : records)
        for (std::size_t i = 0; i < record.data.size() && record.type == 0; ++i) {
            int address = record.address + static_cast<int>(i);
            if (address < 33)
                EXPECT_EQ(fromRom[address], record.data[i]);
            else
                EXPECT_EQ(record.data[i], 0xFF);
        }
}

TEST(OutputTest, CodePastTheRomSize) {
    RunResult run = assembleText("        org 7FEh\n        nop\n        db 1, 2\n", {"-c", "f.cfg"},
                                 {{"f.cfg", "fillrom 5\n"}});
    EXPECT_TRUE(contains(run.err, "error : Code image size exceeds device capacity.  Image truncated!"));
    EXPECT_EQ(readRomFile(run.rom).size(), 2048u);
    EXPECT_EQ(readHexFile(run.hex).size(), 2048u / 32 + 1);
    // The checksum counts 7FEh fill bytes (5), the NOP, the 1 and the fill byte at 800h, not the 2.
    char expected[32];
    std::snprintf(expected, sizeof expected, "CheckSum = %04X\n", (0x7FE * 5 + 0x20 + 1 + 5) & 0xFFFF);
    EXPECT_TRUE(contains(run.listing, expected)) << run.listing.substr(run.listing.find("CheckSum"), 20);
    EXPECT_TRUE(contains(run.listing, "0600-07FF|        |        |        |       p|"));
}

TEST(OutputTest, ClosingReportAndMaps) {
    RunResult run =
        assembleText("        cpu 91301\n        dseg\n        org 0F0h\nv:      blkb 2\n        cseg\n"
                     "        org 20h\n        ds \"0123456789ABCDEF\"\n        nop\n");
    std::string listing = run.listing;
    std::size_t at = listing.find("\nCheckSum");
    ASSERT_NE(at, std::string::npos);
    std::string report = listing.substr(at);
    EXPECT_TRUE(contains(report, "Warnings = 0\nErrors   = 0\n\nProduct: 91301, CPU Family=B, RAM=96 bytes, "
                                 "ROM=3040 bytes\n"));
    EXPECT_TRUE(contains(report, "\n *************** RAM USAGE MAP ***************\n\n"
                                 "     |01234567|89ABCDEF|01234567|89ABCDEF|\n"
                                 " 0-1F|        |        |        |        |\n"
                                 "20-3F|        |        |        |        |\n"
                                 "40-5F|        |        |XXXXXXXX|XXXXXXXX|\n"));
    EXPECT_TRUE(contains(report, "E0-FF|XXXXXXXX|XXXXXXXX|++      |        |\n"
                                 "     -------------------------------------\n"
                                 "     RAM Used = 2(+)  RAM Available = 94   \n"));
    EXPECT_TRUE(contains(report, "0000-01FF|  Fp    |        |        |        |\n"));
    EXPECT_TRUE(contains(report, "0A00-0BFF|        |        |        |      XX|\n"));
    EXPECT_TRUE(contains(report, "         ROM Used =   17  ROM Available = 3023\n         F = Full Block\n"
                                 "         p = Partially Full Block\n         X = Unpopulated Block\n"));
    EXPECT_TRUE(contains(report, "\n   F0H+ v                                         0\n"));
}

} // namespace
} // namespace marlox::test

namespace marlox::test {
namespace {

std::string readFixture(const std::string& name) {
    std::ifstream file(std::string(Q8_SOURCE_DIR) + "/tests/assembler/fixtures/" + name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The whole listing, ROM and HEX files of a small program, byte for byte.
TEST(OutputTest, GoldenFiles) {
    RunResult run = assembleText(readFixture("golden.asm"), {"-c", "none.cfg"});
    EXPECT_EQ(run.listing, readFixture("golden.lst"));
    EXPECT_EQ(run.rom, readFixture("golden.rom"));
    EXPECT_EQ(run.hex, readFixture("golden.hex"));
    EXPECT_EQ(run.status, 1);
}

} // namespace
} // namespace marlox::test

namespace marlox::test {
namespace {

struct FaultRun {
    int status = 0;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;
};

// Assembles "t.asm" in memory beside the outputs of an earlier run, with the given fault.
FaultRun runBesideEarlierOutputs(const std::string& source,
                                 std::map<std::string, MemoryFileSystem::Fault> faults,
                                 const std::vector<std::string>& arguments = {"t"}) {
    MemoryFileSystem files;
    files.files = {{"t.asm", source}, {"t.lst", "old listing"}, {"t.rom", "old rom"}, {"t.hex", "old hex"}};
    files.faults = std::move(faults);
    std::ostringstream out;
    std::ostringstream err;
    FaultRun run;
    run.status = runAssembler(arguments, files, out, err);
    run.out = out.str();
    run.err = err.str();
    run.files = files.files;
    return run;
}

// Any output that cannot be created or written leaves all three outputs of the earlier run as they were
// and no temporary file behind.
TEST(OutputTest, FailedOutputKeepsEveryEarlierOutput) {
    using Fault = MemoryFileSystem::Fault;
    const std::map<std::string, std::string> earlier = {
        {"t.asm", "        nop\n"}, {"t.lst", "old listing"}, {"t.rom", "old rom"}, {"t.hex", "old hex"}};
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {{"t.lst", Fault::Create}, {"t.lst", Fault::Write}, {"t.lst", Fault::Commit},
                          {"t.rom", Fault::Create}, {"t.rom", Fault::Write}, {"t.hex", Fault::Create},
                          {"t.hex", Fault::Write}};
    for (const Case& c : cases) {
        FaultRun run = runBesideEarlierOutputs("        nop\n", {{c.name, c.fault}});
        const std::string label = std::string(c.name) + " fault " + std::to_string(static_cast<int>(c.fault));
        EXPECT_EQ(run.status, 1) << label;
        EXPECT_EQ(run.err, "\nError : Unable to create '" + std::string(c.name) + "'\n") << label;
        EXPECT_EQ(run.files, earlier) << label;
        EXPECT_FALSE(contains(run.out, "Complete")) << label;
    }
    // Without a fault the three are replaced together.
    FaultRun clean = runBesideEarlierOutputs("        nop\n", {});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.files.size(), 4u);
    EXPECT_EQ(clean.files["t.rom"], "20 \n");
    EXPECT_TRUE(contains(clean.files["t.lst"], "0000 20    [04]         nop\n"));
}

// A source that cannot be read leaves the earlier listing as it was; a fatal error in the source still
// leaves the listing up to the message, and no ROM or HEX file.
TEST(OutputTest, ListingOnlyOnceTheSourceWasRead) {
    FaultRun missing = runBesideEarlierOutputs("", {}, {"absent"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "MARLOX Version 2.04\nFor A and B series USB Microcontrollers\n");
    EXPECT_EQ(missing.err, "\nError : Unable to open 'absent.asm'\n");
    EXPECT_EQ(missing.files,
              (std::map<std::string, std::string>{
                  {"t.asm", ""}, {"t.lst", "old listing"}, {"t.rom", "old rom"}, {"t.hex", "old hex"}}));
    std::string nested;
    for (int i = 0; i < 32; ++i) {
        nested += "        if 1\n";
    }
    FaultRun fatal = runBesideEarlierOutputs(nested, {});
    EXPECT_EQ(fatal.status, 1);
    EXPECT_TRUE(
        contains(fatal.files["t.lst"], "**** Error : Conditional assembly nested deeper than 31 levels.\n"));
    EXPECT_EQ(fatal.files["t.rom"], "old rom");
    EXPECT_EQ(fatal.files["t.hex"], "old hex");
    EXPECT_EQ(fatal.files.size(), 4u);
}

} // namespace
} // namespace marlox::test

namespace marlox::test {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Runs the assembler on disk in a child process whose files may grow to at most the given size, as on
// a nearly full disk; returns the exit status and the error stream.
std::pair<int, std::string> assembleWithFileSizeLimit(const std::string& base, rlim_t limit) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {-1, ""};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
        DiskFileSystem files;
        std::ostringstream out;
        std::ostringstream err;
        const int status = runAssembler({base}, files, out, err);
        const std::string text = err.str();
        const bool written =
            ::write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? status : 99);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// On disk a failed output leaves the earlier outputs and no temporary file in the folder: a listing that
// outgrows the space, and a HEX file whose name is taken by a folder.
TEST(OutputTest, FailedOutputOnDiskKeepsEveryEarlierOutput) {
    const fs::path work = fs::temp_directory_path() / ("marlox-outputs-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string base = (work / "t").string();
    auto writeFile = [](const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    auto folderNames = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(work)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    std::string longListing = "        nop\n";
    for (int i = 0; i < 2000; ++i) {
        longListing += ";" + std::string(100, 'c') + "\n";
    }
    writeFile(work / "t.asm", longListing);
    writeFile(work / "t.lst", "old listing");
    writeFile(work / "t.rom", "old rom");
    writeFile(work / "t.hex", "old hex");
    auto [status, err] = assembleWithFileSizeLimit(base, 64 * 1024);
    EXPECT_EQ(status, 1);
    // The fixed message, then the system's reason (a full disk reads "No space left on device").
    EXPECT_EQ(err, "\nError : Unable to create '" + base + ".lst'\nReason : File too large\n");
    EXPECT_EQ(readText(work / "t.lst"), "old listing");
    EXPECT_EQ(readText(work / "t.rom"), "old rom");
    EXPECT_EQ(readText(work / "t.hex"), "old hex");
    EXPECT_EQ(folderNames(), (std::set<std::string>{"t.asm", "t.hex", "t.lst", "t.rom"}));

    // Without the limit the same run replaces all three.
    auto [cleanStatus, cleanErr] = assembleWithFileSizeLimit(base, RLIM_INFINITY);
    EXPECT_EQ(cleanStatus, 0) << cleanErr;
    EXPECT_EQ(readText(work / "t.rom"), "20 \n");
    EXPECT_EQ(folderNames(), (std::set<std::string>{"t.asm", "t.hex", "t.lst", "t.rom"}));

    const std::string listing = readText(work / "t.lst");
    fs::remove(work / "t.hex");
    fs::create_directory(work / "t.hex");
    writeFile(work / "t.asm", "        db 1\n");
    DiskFileSystem files;
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(runAssembler({base}, files, out, errors), 1);
    EXPECT_EQ(errors.str(), "\nError : Unable to create '" + base + ".hex'\nReason : Is a directory\n");
    EXPECT_EQ(readText(work / "t.lst"), listing);
    EXPECT_EQ(readText(work / "t.rom"), "20 \n");
    EXPECT_EQ(folderNames(), (std::set<std::string>{"t.asm", "t.hex", "t.lst", "t.rom"}));
    fs::remove_all(work);
}

} // namespace
} // namespace marlox::test
