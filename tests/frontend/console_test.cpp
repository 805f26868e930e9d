// `nimbrel --console` end to end: input lines in, engine output out.
#include "frontend/console_front.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the script through the console; `expected_status` is the exit status it must end with.
std::string run_script(const std::string& script, std::string* errors_text = nullptr,
                       int expected_status = 0) {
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
    EXPECT_EQ(status, expected_status);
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

// A command that needs the board says it did not happen, and the session's exit status says so too.
TEST(ConsoleFront, BoardCommandsWithoutAConnectionSaySo) {
    EXPECT_EQ(run_script("stop\nrun\nreg\nstatus\nversion\nosc int\npload x.rom\n", nullptr, 1),
              "stop: no board connected\nrun: no board connected\nreg: no board connected\n"
              "status: no board connected\nversion: no board connected\nosc: no board connected\n"
              "pload: no board connected\n");
}

// Switches need no board; the modem lines do need an open port, and say so.
TEST(ConsoleFront, CommandsThatNeedNoBoard) {
    EXPECT_EQ(run_script("modemstatus\r\n\f\ndebug\n", nullptr, 1),
              "modemstatus: no port is open, so there are no modem lines to read\n"
              "debug set to 2\nreturn debug serial status 0\n");
}

// Wrong forms do nothing and say so; any of them makes the exit status 1.
TEST(ConsoleFront, WrongFormsSaySoAndFailTheSession) {
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {"q8_download", "downloading fpga.bin\ndownloading fpga.bin failed\n"},
        {"break", "break: give one of clear, print, set\nreturn break status -1\n"},
        {"break foo 1", "break: no sub-command \"foo\" (clear, print, set)\nreturn break status -1\n"},
        {"memory nosuch", "memory: no sub-command \"nosuch\" (fread, fwrite, fwriteb, lwrite, read, write, "
                          "writecopy)\n memory command status ffffffff\n"},
        {"memory writecopy data extra",
         "memory writecopy: takes 1 word after its name, not 2\n memory command status ffffffff\n"},
        {"connect SIM",
         "connect: give the port and the line speed, e.g. connect SIM 57600\nreturn connect status -1\n"},
        {"connect SIM 0", "connect: the line speed must be a positive number of bit/s, not 0\n"
                          "return connect status -1\n"},
        {"connect SIM -1", "connect: the line speed must be a positive number of bit/s, not -1\n"
                           "return connect status -1\n"},
    };
    for (const auto& wrong : cases) {
        EXPECT_EQ(run_script(std::string(wrong.line) + "\n", nullptr, 1), wrong.shown) << wrong.line;
    }
}

// The simulated board listens at one speed; a connect at another says so instead of connecting to a
// board that never answers.
TEST(ConsoleFront, TheSimulatedBoardAtAnotherSpeedIsAFailedConnect) {
    std::string errors;
    EXPECT_EQ(run_script("connect SIM 19200\n", &errors, 1), "return connect status -1\n");
    EXPECT_NE(errors.find("the simulated board does not answer at 19200 bit/s (it listens at 57600 bit/s)"),
              std::string::npos)
        << errors;
}

TEST(ConsoleFront, AMissingPortIsReportedOnTheErrorStream) {
    std::string errors;
    EXPECT_EQ(run_script("connect /dev/nonexistent-q8 57600\n", &errors, 1), "return connect status -1\n");
    EXPECT_NE(errors.find("cannot open /dev/nonexistent-q8"), std::string::npos) << errors;
}

// Expectations decide the exit status and are counted in a summary line at the very end; a session
// without them has none (the tests above).
TEST(ConsoleFront, ExpectationsEndWithASummaryAndTheirVerdict) {
    struct Case {
        const char* script;
        int status;
        const char* ending;
    };
    const Case cases[] = {
        {"connect SIM 57600\nexpect stopped\nexpect A is 0\nexpect PC is 0\n", 0,
         "return connect status 0\n"
         "expect stopped: passed\nexpect A is 0: passed\nexpect PC is 0: passed\n"
         "summary: 3 expectations, 3 passed, 0 failed\n"},
        {"connect SIM 57600\nexpect A is 0x37\nexpect running\nexpect RAM 0 is 00\n", 1,
         "return connect status 0\n"
         "expect A is 0x37: FAILED, A is 0x00\nexpect running: FAILED, the target is stopped\n"
         "expect RAM 0 is 00: passed\n"
         "summary: 3 expectations, 1 passed, 2 failed\n"},
        // A malformed expectation and a failed command count as other failures.
        {"connect SIM 57600\nexpect A\nexpect X is 0\nbreak\n", 1,
         "return connect status 0\n"
         "expect: give \"expect REGISTER is VALUE\", \"expect RAM ADDRESS[..LAST] is BYTE...\", \"expect IO "
         "ADDRESS is BYTE...\", \"expect stopped [at ADDRESS]\" or \"expect running\"\n"
         "expect X is 0: passed\n"
         "break: give one of clear, print, set\nreturn break status -1\n"
         "summary: 1 expectations, 1 passed, 0 failed; 2 other commands failed\n"},
        // Without a board nothing is checked: no expectation is counted.
        {"expect A is 0\n", 1, "expect: no board connected\n"},
    };
    for (const Case& c : cases) {
        std::string out = run_script(c.script, nullptr, c.status);
        EXPECT_EQ(out, c.ending) << c.script;
    }
}

namespace {

// A session on SIM with the clock 50 times real time (the board's 2 s start-up takes 40 ms); standard
// output and standard error apart.
struct traced_session {
    std::string out;
    std::string errors;
};

traced_session run_on_sim(const std::string& script, bool trace) {
    std::istringstream input(script);
    std::ostringstream out;
    std::ostringstream errors;
    testing::internal::CaptureStdout();
    EXPECT_EQ(nimbrel::run_console(input, 50.0, out, errors, trace), 0);
    testing::internal::GetCapturedStdout();
    return {out.str(), errors.str()};
}

// The trace lines of a session's standard error, each checked for the documented form.
std::vector<std::string> trace_lines(const std::string& errors) {
    std::vector<std::string> lines;
    std::istringstream stream(errors);
    for (std::string line; std::getline(stream, line);) {
        std::size_t space = line.find(' ');
        if (space == std::string::npos || line.find_first_not_of("0123456789.") != space) {
            continue; // not a trace line
        }
        EXPECT_EQ(line[space - 7], '.') << line;
        EXPECT_TRUE(line.compare(space, 3, " > ") == 0 || line.compare(space, 3, " < ") == 0) << line;
        lines.push_back(line.substr(space + 1));
    }
    return lines;
}

} // namespace

// --trace shows the frames of a "status" both ways on standard error; standard output stays byte for
// byte what it is without the trace.
TEST(ConsoleFront, TraceShowsEveryFrameOnStandardErrorOnly) {
    const std::string script = "connect SIM 57600\nstatus\n";
    traced_session plain = run_on_sim(script, false);
    traced_session traced = run_on_sim(script, true);
    EXPECT_EQ(traced.out, plain.out);
    EXPECT_TRUE(trace_lines(plain.errors).empty()) << plain.errors;
    std::vector<std::string> lines = trace_lines(traced.errors);
    ASSERT_GE(lines.size(), 2u) << traced.errors;
    // The last exchange is the status: request 01h, and the reply with status 00h and the word.
    EXPECT_EQ(lines[lines.size() - 2], "> 1B 43 01 1B 45");
    const std::string& reply = lines.back();
    EXPECT_TRUE(reply.starts_with("< 1B 52 00 ") && reply.ends_with(" 1B 45")) << reply;
    // Requests and replies alternate: every request is answered.
    for (std::size_t index = 0; index < lines.size(); ++index) {
        EXPECT_EQ(lines[index][0], index % 2 == 0 ? '>' : '<') << lines[index];
    }
}

// "debug serial" turns the same trace on and off during a session: only what lies between is traced.
TEST(ConsoleFront, DebugSerialTracesBetweenItsToggles) {
    traced_session session = run_on_sim("connect SIM 57600\nversion\ndebug\nstatus\ndebug\nversion\n", false);
    std::vector<std::string> lines = trace_lines(session.errors);
    ASSERT_EQ(lines.size(), 2u) << session.errors;
    EXPECT_EQ(lines[0], "> 1B 43 01 1B 45");
    EXPECT_TRUE(lines[1].starts_with("< 1B 52 00 ")) << lines[1];
}
// Input that is no file of commands loses nothing and says why: an over-long line is skipped (the next
// one runs), a NUL byte (a device such as /dev/zero, a binary) ends the reading, and a folder or a file
// that cannot be opened is named with the reason; each makes the exit status 1.
TEST(ConsoleFront, InputThatIsNoFileOfCommandsIsNamedAndBounded) {
    std::string errors;
    EXPECT_EQ(run_script(std::string(70000, 'x') + "\ndebug\n", &errors, 1),
              "debug set to 2\nreturn debug serial status 0\n");
    EXPECT_EQ(errors, "nimbrel: line 1 is longer than 65536 characters; skipped\n");

    EXPECT_EQ(run_script("debug\n" + std::string(3, '\0') + "debug\ndebug\n", &errors, 1),
              "debug set to 2\nreturn debug serial status 0\n");
    EXPECT_EQ(errors, "nimbrel: line 2 holds a NUL byte: the input is not text; the rest is not read\n");

    for (const auto& [file, says] :
         {std::pair<std::string, std::string>{std::filesystem::temp_directory_path().string(),
                                              "it is a folder"},
          std::pair<std::string, std::string>{"/no/such/script.txt", "No such file or directory"}}) {
        std::ostringstream out;
        std::ostringstream failures;
        nimbrel::console_options options;
        options.input_file = file;
        EXPECT_EQ(nimbrel::run_console(options, out, failures), 1);
        EXPECT_EQ(failures.str(), "nimbrel: cannot read " + file + ": " + says + "\n");
        EXPECT_EQ(out.str(), "");
    }
}
