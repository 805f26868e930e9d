// `nimbrel --console` end to end: input lines in, engine output out.
#include "frontend/console_front.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string run_script(const std::string& script, std::string* errors_text = nullptr) {
    auto path = std::filesystem::temp_directory_path() /
                ("nimbrel-console-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    {
        std::ofstream file(path, std::ios::binary);
        file << script;
    }
    std::ostringstream out;
    std::ostringstream errors;
    nimbrel::console_options options;
    options.input_file = path.string();
    testing::internal::CaptureStdout();
    int status = nimbrel::run_console(options, out, errors);
    std::string mapped = testing::internal::GetCapturedStdout();
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mapped, "mapped NIMBRELSHARED\n");
    if (errors_text != nullptr) {
        *errors_text = errors.str();
    }
    return out.str();
}

} // namespace

TEST(ConsoleFront, UnknownWordsPrintNothing) {
    EXPECT_EQ(run_script("foo\nbar 1 2\n"), "");
}

TEST(ConsoleFront, DebugSerialTogglesAndPrintsTheDefaultLine) {
    EXPECT_EQ(run_script("debug\ndebug\n"), "debug set to 2\nreturn debug serial status 0"
                                            "debug set to 0\nreturn debug serial status 0\n");
}

TEST(ConsoleFront, BoardCommandsWithoutAConnectionPrintNothing) {
    EXPECT_EQ(run_script("stop\nrun\nreg\nreg A 5\nstatus\nversion\nbreak set 0x10\nosc int\n"), "");
}

TEST(ConsoleFront, CommandsThatNeedNoBoard) {
    EXPECT_EQ(run_script("modemstatus\r\nq8_download\n\f\nbreak\nbreak foo 1\nmemory nosuch\n"),
              "CD  =1\nDSR =1\nCTS =1\nRING=1\n"
              "downloading fpga.bin\ndownloading fpga.bin failed\n"
              "return break status 0return break status 0 memory command status ffffffff\n");
}

TEST(ConsoleFront, AMissingPortIsReportedOnTheErrorStream) {
    std::string errors;
    EXPECT_EQ(run_script("connect /dev/nonexistent-q8 57600\n", &errors), "return connect status 0\n");
    EXPECT_NE(errors.find("cannot open /dev/nonexistent-q8"), std::string::npos) << errors;
}
