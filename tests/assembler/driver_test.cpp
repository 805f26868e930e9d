// The command line, the configuration file, file names, banner and closing line, and the exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "assembler_test_support.h"

namespace marlox::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct DirectRun {
    int status;
    std::string out;
    std::string err;
    MemoryFileSystem files;
};

void runDirect(DirectRun& run, const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    run.status = runAssembler(arguments, run.files, out, err);
    run.out = out.str();
    run.err = err.str();
}

// Each case stops before any source is assembled. With no arguments, the banner still goes to the
// output stream, while the usage text goes to the error stream with status 1.
TEST(DriverTest, EarlyExits) {
    DirectRun none;
    runDirect(none, {});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "MARLOX Version 2.04\nFor A and B series USB Microcontrollers\n");
    EXPECT_EQ(none.err, "\nUsage: marlox source {-b -t nnn -c filename}\n"
                        "             -pP: Product Name (P is the 6 character product name)\n"
                        "             -dD: defined symbol (D is the symbol string\n"
                        "             -b: Brief - Limited warnings.\n"
                        "             -t: Tab spacing - nnn = # spaces for each tab.\n"
                        "             -c: Config file - filename = new config file.\n");
    DirectRun missing;
    // "-c" is the last argument, so it has no following value to take as the configuration file
    // name.
    runDirect(missing, {"x", "-c"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "\nError : Missing argument to switch\n");
    DirectRun noSource;
    // Neither the switch "-b" nor the bare "-" is taken as a source name, so the run has no input
    // file.
    runDirect(noSource, {"-b", "-"});
    EXPECT_EQ(noSource.err, "\nError : No input file specified\n");
    DirectRun noFile;
    // The file set is empty. The expected message shows that ".asm" is appended to a bare name
    // before the open is tried.
    runDirect(noFile, {"absent"});
    EXPECT_EQ(noFile.status, 1);
    EXPECT_TRUE(contains(noFile.err, "\nError : Unable to open 'absent.asm'\n"));
    DirectRun longName;
    // 124 characters plus ".asm" is 128, one more than the 127-character limit checked in
    // NameLimitCountsTheFileNameOnly.
    runDirect(longName, {std::string(124, 'n')});
    EXPECT_EQ(longName.status, 1);
    EXPECT_TRUE(contains(longName.err, "File name too long"));
    // Nothing was written to the file set: the length check rejects the name before any output
    // file is created.
    EXPECT_TRUE(longName.files.files.empty());
}

// The bare name and the name with ".asm" both find "prog.asm". All three outputs take the base
// name "prog". "20 \n" is the ROM text for a single nop byte.
TEST(DriverTest, FileNamesFromTheSourceName) {
    for (const char* name : {"prog", "prog.asm"}) {
        DirectRun run;
        run.files.files["prog.asm"] = "        nop\n";
        runDirect(run, {name});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.files.files["prog.rom"], "20 \n");
        EXPECT_TRUE(run.files.files.count("prog.lst") && run.files.files.count("prog.hex"));
    }
    DirectRun upper;
    // Only a lowercase ".asm" suffix is taken as the extension, so "P.ASM" is read from
    // "P.ASM.asm" and its listing is "P.ASM.lst". An empty source still gives status 0.
    upper.files.files["P.ASM.asm"] = "";
    runDirect(upper, {"P.ASM"});
    EXPECT_EQ(upper.status, 0);
    EXPECT_TRUE(upper.files.files.count("P.ASM.lst"));
    // ".asm" in a folder name is not the source's extension.
    DirectRun folder;
    folder.files.files["my.asmdir/prog.asm"] = "        nop\n";
    runDirect(folder, {"my.asmdir/prog"});
    EXPECT_EQ(folder.status, 0);
    EXPECT_EQ(folder.files.files["my.asmdir/prog.rom"], "20 \n");
}

// The 127-character limit holds for the file's own name with its extension, not for its folders.
TEST(DriverTest, NameLimitCountsTheFileNameOnly) {
    // The folders alone are 150 + 1 + 100 + 1 = 252 characters, far over 127, yet every case that
    // fits must still succeed.
    const std::string folder = std::string(150, 'f') + "/" + std::string(100, 'g') + "/";
    struct Case {
        std::string source;
        bool fits;
    };
    // 123 + ".asm" = 127 characters and fits. 124 + ".asm" = 128 and is rejected, whether or not
    // folders come before it.
    const Case cases[] = {
        {folder + "prog", true},
        {folder + std::string(123, 'n'), true},
        {folder + std::string(123, 'n') + ".asm", true},
        {folder + std::string(124, 'n'), false},
        {std::string(123, 'n'), true},
        {std::string(124, 'n'), false},
    };
    for (const Case& c : cases) {
        std::string base = c.source;
        // The test strips a trailing ".asm" itself so it can seed the source where the assembler
        // will look and know the ".rom" name to check.
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ".asm") == 0) {
            base.resize(base.size() - 4);
        }
        DirectRun run;
        run.files.files[base + ".asm"] = "        nop\n";
        runDirect(run, {c.source});
        if (c.fits) {
            EXPECT_EQ(run.status, 0) << c.source.size() << run.err;
            EXPECT_EQ(run.files.files[base + ".rom"], "20 \n");
        } else {
            // Only the last path component appears in the error message. For a name with no '/',
            // find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
            const std::string name = base.substr(base.find_last_of('/') + 1);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "\nError : File name too long, '" + name + ".asm': at most 127 characters\n");
            // The seeded source is the only file left, so no listing, ROM or HEX file was created.
            EXPECT_EQ(run.files.files.size(), 1u);
        }
    }
}

// The source "ab:\tnop" shows the tab width in the listing. With the default width 8, "ab:" ends
// at column 3 and the tab pads to column 8 with 5 spaces. Width 4 pads with 1 space, width 3 pads
// to column 6 with 3 spaces, and width 2 pads to column 4 with 1 space.
TEST(DriverTest, TabWidthFromSwitchAndConfiguration) {
    struct Case {
        std::vector<std::string> arguments;
        std::string configuration;
        const char* expectedLine;
    };
    // "-t0" and "-tx" leave the configuration file's tab value in force. The keyword matches in
    // any case, after leading spaces and before a ';' comment. "tab 0" gives a single space.
    const std::vector<Case> cases = {
        {{}, "", "0000 20    [04] ab:     nop"},
        {{"-t4"}, "", "0000 20    [04] ab: nop"},
        {{"-t", "3"}, "", "0000 20    [04] ab:   nop"},
        {{"-t0"}, "tab 4\n", "0000 20    [04] ab: nop"},
        {{"-tx"}, "  TAB 3 ; three\n", "0000 20    [04] ab:   nop"},
        {{}, "tab 0\n", "0000 20    [04] ab: nop"},
        {{}, "tab2\n", "0000 20    [04] ab: nop"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        std::map<std::string, std::string> files;
        if (!c.configuration.empty())
            files["marlox.cfg"] = c.configuration;
        RunResult run = assembleText("ab:\tnop\n", arguments, files);
        EXPECT_TRUE(contains(run.listing, std::string(c.expectedLine) + "\n"))
            << c.configuration << run.listing;
    }
    RunResult glued = assembleText("", {}, {{"marlox.cfg", "tab2\n"}});
    EXPECT_TRUE(contains(glued.err, "(1) : warning : Space or tab delimiter required after 'tab'."));
    EXPECT_TRUE(contains(glued.listing, "\n Using Configuration File 'marlox.cfg'.\n\n"));
}

TEST(DriverTest, ConfigurationValuesAndMissingFile) {
    // Lines starting with "//" or ";" in the configuration are skipped. With "fillrom 1K", the
    // first byte of the filled ROM is expected to be 0.
    RunResult kilo =
        assembleText("        fillrom\n", {}, {{"marlox.cfg", "// comment\n;x\nfillrom 1K\nother 5\n"}});
    EXPECT_EQ(romBytes(kilo.rom)[0], 0);
    // A hex value with a leading 0 and a trailing 'h' is accepted, so "0A5h" fills with 0xA5.
    RunResult hexK = assembleText("        fillrom\n", {}, {{"marlox.cfg", "fillrom 0A5h\n"}});
    EXPECT_EQ(romBytes(hexK.rom)[0], 0xA5);
    // Each value that cannot be read falls back to its default, tab 8 or fillrom 0h, and each is
    // warned about with its configuration line.
    RunResult bad = assembleText("", {}, {{"marlox.cfg", "tab zz\nfillrom -1\n"}});
    EXPECT_TRUE(contains(
        bad.err, "(1) : warning : Unable to resolve config value 'tab zz': Using default, tab = 8.\n"));
    EXPECT_TRUE(
        contains(bad.err, "Unable to resolve config value 'fillrom -1': Using default, fillrom = 0h.\n"));
    // A missing configuration file named with -c is reported on the error stream and in the
    // listing. It counts as one warning, and that warning alone gives status 1.
    RunResult absent = assembleText("", {"-cnone.cfg"});
    EXPECT_EQ(absent.err, "\nWarning : Unable to open config file, 'none.cfg': Using default values.\n");
    EXPECT_TRUE(contains(absent.listing,
                         "**** Warning : Unable to open config file, 'none.cfg': Using default "
                         "values.\n\n"));
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(contains(absent.listing, "Warnings = 1\n"));
}

TEST(DriverTest, ProductSwitchAndBrief) {
    // An unknown product number writes nothing to the error stream, and the listing reports
    // product 86801, family A.
    RunResult unknown = assembleText("        nop\n", {"-p99999"});
    EXPECT_EQ(unknown.err, "");
    EXPECT_TRUE(contains(unknown.listing, "Product: 86801, CPU Family=A"));
    // "mov a,300" is out of byte range, as "add a,256" shows in the encoding cases. Under -b its
    // message is dropped and the status stays 0.
    RunResult brief = assembleText("        mov a,300\n", {"-b"});
    EXPECT_EQ(brief.err, "");
    EXPECT_EQ(brief.status, 0);
}

TEST(DriverTest, ExitStatusNeverHidesErrors) {
    // A first count of 0 or more passes through up to 255. When the first count is zero and the
    // second is not, the status is 1. Any first count above 255 is clamped to 255.
    EXPECT_EQ(exitStatus(0, 0), 0);
    EXPECT_EQ(exitStatus(3, 0), 3);
    EXPECT_EQ(exitStatus(0, 2), 1);
    EXPECT_EQ(exitStatus(256, 0), 255);
    EXPECT_EQ(exitStatus(1000, 5), 255);
    // An "else" with no matching block gives one error and status 1. The closing line then reports
    // warnings and/or errors instead of "Complete!".
    RunResult errorsOnly = assembleText("        else\n");
    EXPECT_EQ(errorsOnly.status, 1);
    EXPECT_EQ(errorsOnly.out, "MARLOX Version 2.04\nFor A and B series USB Microcontrollers\n\n"
                              "Complete (with warnings and/or errors)\n");
    std::string many;
    // 256 unknown mnemonics give 256 errors, and the status is clamped to 255 rather than wrapping
    // to 0 in a one-byte exit code.
    for (int i = 0; i < 256; ++i)
        many += "        bogus\n";
    EXPECT_EQ(assembleText(many).status, 255);
}

} // namespace
} // namespace marlox::test
