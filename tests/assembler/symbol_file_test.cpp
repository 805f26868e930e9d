// The symbol file: written only on request (-s or "symbols on" in the configuration), the other three
// outputs unchanged by it; labels with their kinds (local and macro-local included) and the line table
// with INCLUDE'd files under their own names and macro expansions under the invocation's line.
#include <gtest/gtest.h>

#include "assembler_test_support.h"

namespace marlox::test {
namespace {

struct SymbolRun {
    int status = 0;
    std::string err;
    std::map<std::string, std::string> files;
};

SymbolRun assembleFiles(const std::map<std::string, std::string>& sources,
                        std::vector<std::string> arguments) {
    MemoryFileSystem files;
    files.files.insert(sources.begin(), sources.end());
    arguments.insert(arguments.begin(), "t");
    std::ostringstream out;
    std::ostringstream err;
    SymbolRun run;
    run.status = runAssembler(arguments, files, out, err);
    run.err = err.str();
    run.files = files.files;
    return run;
}

// A program with a macro (with a local label) and a subroutine in an included file.
const std::map<std::string, std::string> program = {
    {"t.asm", "LIMIT:  equ 3\n"                 // 1
              "        cpu 89601\n"             // 2
              "        macro twice value\n"     // 3
              "        mov a, value\n"          // 4
              "again:  add a, value\n"          // 5
              "        endm\n"                  // 6
              "        dseg\n"                  // 7
              "count:  blkb 1\n"                // 8
              "        cseg\n"                  // 9
              "start:  twice 2\n"               // 10
              "        call sub\n"              // 11
              ".wait:  jmp .wait\n"             // 12
              "        twice LIMIT\n"           // 13
              "        include \"lib.inc\"\n"}, // 14
    {"lib.inc", "; the library\n"               // 1
                "sub:    inc [count]\n"         // 2
                "        ret\n"},               // 3
};

TEST(SymbolFile, LabelsKindsAndLineTable) {
    SymbolRun run = assembleFiles(program, {"-s"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(run.files.count("t.sym"));
    EXPECT_EQ(run.files["t.sym"], "q8symbols 1\n"
                                  "; marlox 2.04, product 89601\n"
                                  "file 1 t.asm\n"
                                  "file 2 lib.inc\n"
                                  "symbol constant 0003 LIMIT\n"
                                  "symbol macro-local 0002 again#1\n"
                                  // A local label belongs to the scope of the label before it: here
                                  // the expansion's own label.
                                  "symbol code 0006 again#1.wait\n"
                                  "symbol macro-local 000A again#2\n"
                                  "symbol data 0000 count\n"
                                  "symbol code 0000 start\n"
                                  "symbol code 000C sub\n"
                                  "line 0000 0003 1 10\n" // the first expansion, under the invocation
                                  "line 0004 0005 1 11\n"
                                  "line 0006 0007 1 12\n"
                                  "line 0008 000B 1 13\n"
                                  "line 000C 000D 2 2\n" // the included file under its own name
                                  "line 000E 000E 2 3\n");
}

TEST(SymbolFile, TheOtherOutputsStayAsTheyWere) {
    SymbolRun plain = assembleFiles(program, {});
    SymbolRun with = assembleFiles(program, {"-s"});
    EXPECT_FALSE(plain.files.count("t.sym"));
    for (const char* name : {"t.lst", "t.rom", "t.hex"}) {
        ASSERT_TRUE(plain.files.count(name)) << name;
        EXPECT_EQ(with.files[name], plain.files[name]) << name;
    }
}

TEST(SymbolFile, TheConfigurationSettingAndItsWrongValues) {
    struct Case {
        const char* configuration;
        std::vector<std::string> arguments;
        bool written;
        const char* message; // part of the error stream, or ""
    };
    const Case cases[] = {
        {"symbols on\n", {}, true, ""},
        {"SYMBOLS On\n", {}, true, ""},
        {"symbols 1\n", {}, true, ""},
        {"symbols off\n", {}, false, ""},
        {"symbols 0\n", {}, false, ""},
        {"symbols off\n", {"-s"}, true, ""}, // the switch asks for it whatever the file says
        {"symbols maybe\n",
         {},
         false,
         "Unable to resolve config value 'symbols maybe': Using default, symbols = off."},
        {"; symbols on\n", {}, false, ""},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> sources = program;
        sources["marlox.cfg"] = c.configuration;
        SymbolRun run = assembleFiles(sources, c.arguments);
        EXPECT_EQ(run.files.count("t.sym") == 1, c.written) << c.configuration;
        if (*c.message) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "") << c.configuration;
        }
    }
}

TEST(SymbolFile, AFailedSymbolFileReplacesNoOutput) {
    MemoryFileSystem files;
    files.files.insert(program.begin(), program.end());
    files.files["t.lst"] = "old listing";
    files.files["t.rom"] = "old rom";
    files.faults["t.sym"] = MemoryFileSystem::Fault::Write;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runAssembler({"t", "-s"}, files, out, err), 1);
    EXPECT_NE(err.str().find("Unable to create 't.sym'"), std::string::npos) << err.str();
    EXPECT_EQ(files.files["t.lst"], "old listing");
    EXPECT_EQ(files.files["t.rom"], "old rom");
    EXPECT_FALSE(files.files.count("t.sym"));
}

} // namespace
} // namespace marlox::test
