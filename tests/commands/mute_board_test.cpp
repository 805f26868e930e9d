// A board that never answers, for every command group: each command says it did not happen, shows no
// success text and counts as failed (the console's exit status). Without a connection the same
// commands say so too, and a file read from the board is never left half written.
#include "tests/support/engine_on_sim.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

using namespace cldb;
using namespace std::chrono_literals;

namespace {

constexpr double speed = 20.0;

void write_bytes(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class MuteBoard : public test::EngineOnSim {
protected:
    MuteBoard() : EngineOnSim(speed) {}
    bool run(const std::string& line) { return test::run_line(engine, line, 60s); }
};

struct mute_case {
    const char* line;
    const char* shown;
};

// Every group's commands against a board that stays silent from the first request on.
const mute_case mute_cases[] = {
    {"version", "version: no complete reply from the board\n"},
    {"reset", "reset: no complete reply from the board\n"},
    {"resetio", "resetio: no complete reply from the board\n"},
    {"reloadfpga", "reloadfpga: no complete reply from the board\n"},
    {"header", "header: no complete reply from the board\n"},
    {"run", "run: no complete reply from the board\nreturn run status -1"},
    {"generic V", "generic: no complete reply from the board\nreturn generic status -1"},
    {"interrupt enable", "interrupt: no complete reply from the board\nreturn interrupt status -1"},
    {"watchdog disable", "watchdog: no complete reply from the board\nreturn watchdog status -1"},
    {"osc set 1000000", "osc set: no complete reply from the board\nreturn osc status -1"},
    {"osc int", "osc int: no complete reply from the board\nreturn osc status -1"},
    {"break set 0x10", "break set: no complete reply from the board\nreturn break status -1"},
    {"break clear all", "break clear: no complete reply from the board\nreturn break status -1"},
    {"break print", "break print: no complete reply from the board\nreturn break status -1"},
    {"memory write data 0 1 2",
     "memory write: no complete reply from the board\n memory command status ffffffff\n"},
    {"memory lwrite data 0 4",
     "memory lwrite: no complete reply from the board at 0\n memory command status 1\n"},
    {"memory writecopy data",
     "memory writecopy: the board did not take all of the data area\n memory command status 1\n"},
    {"apply", "memory lwrite: no complete reply from the board at 0\napply: the board did not take the data "
              "memory\napply: no complete reply from the board to the register "
              "writes\nreturn apply status -1"},
    {"lregwrite", "lregwrite: no complete reply from the board\n"},
    {"flash status",
     "flash status: no reply from the board's flash monitor (a reset with the boot button held starts it)\n"
     "return flash status -1"},
    {"programmer blankcheck USB3 28PIN 0 1",
     "programmer blankcheck: no complete reply from the board\nreturn programmer status -1"},
};

TEST_F(MuteBoard, EveryCommandSaysItDidNotHappen) {
    connect();
    host.board->add_fault({q8board::ReplyFault::Kind::silence, 0, 0xFF, {}, -1});
    for (const mute_case& mute : mute_cases) {
        host.clear_output();
        const std::uint64_t failed_before = engine.failed_commands();
        ASSERT_TRUE(run(mute.line)) << mute.line;
        EXPECT_EQ(host.output(), mute.shown) << mute.line;
        EXPECT_EQ(engine.failed_commands(), failed_before + 1) << mute.line;
    }
}

// A file read from a silent board is not written at all (no part of it, no temporary file).
TEST_F(MuteBoard, AFileReadFromASilentBoardIsNotWritten) {
    connect();
    scratch_file folder("old.bin", "old contents");
    host.board->add_fault({q8board::ReplyFault::Kind::silence, 0, 0xFF, {}, -1});
    ASSERT_TRUE(run("memory fread data 0 4 " + folder.path()));
    EXPECT_EQ(host.output(), "memory fread: no complete reply from the board at 0; " + folder.path() +
                                 " not written\n memory command status ffffffff\n");
    EXPECT_EQ(engine.failed_commands(), 1u);
    std::ifstream kept(folder.path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old contents");
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(std::filesystem::path(folder.path()).parent_path()),
                      std::filesystem::directory_iterator()),
        1);
}

// A local write that starts past the end of its area sends nothing and fails; one that starts inside
// still sends the part that lies in the area.
TEST_F(MuteBoard, ALocalWriteOutsideItsAreaFails) {
    connect();
    const std::size_t frames_before = host.board->frame_record().size();
    ASSERT_TRUE(run("memory lwrite data 0x100 4"));
    EXPECT_EQ(host.output(), "memory lwrite: 100 is outside the data area (256 bytes); nothing was written\n"
                             " memory command status 1\n");
    EXPECT_EQ(host.board->frame_record().size(), frames_before);
    EXPECT_EQ(engine.failed_commands(), 1u);
    host.clear_output();
    ASSERT_TRUE(run("memory lwrite data 0xfe 4"));
    EXPECT_EQ(host.output(), " memory command status 0\n");
    EXPECT_EQ(engine.failed_commands(), 1u);
}

// Without an open port there are no modem lines: the command says so instead of showing all ones.
TEST_F(MuteBoard, ModemLinesWithoutAPortAreNotShown) {
    engine.start();
    ASSERT_TRUE(run("modemstatus"));
    EXPECT_EQ(host.output(), "modemstatus: no port is open, so there are no modem lines to read\n");
    EXPECT_EQ(engine.failed_commands(), 1u);
}

// Before any connection, or after one that failed, a board command says there is no board.
TEST_F(MuteBoard, WithoutAConnectionCommandsSaySo) {
    engine.start();
    ASSERT_TRUE(run("connect SIM 19200"));
    EXPECT_EQ(host.output(), "return connect status -1");
    host.clear_output();
    for (const char* line : {"pload prog.rom", "version", "memory read data 0 4", "flash status"}) {
        host.clear_output();
        ASSERT_TRUE(run(line));
        const std::string name = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_EQ(host.output(), name + ": no board connected\n") << line;
    }
    EXPECT_EQ(engine.failed_commands(), 5u);
}

// A memory read into a file that cannot be written says so: a missing folder before anything is read,
// a full disk (here the file size limit of the process) after, with the old file kept.
TEST_F(MuteBoard, AFileThatCannotBeWrittenIsReported) {
    connect();
    scratch_file folder("unused", "");
    const std::string missing = folder.path() + "-no-such-folder/data.bin";
    ASSERT_TRUE(run("memory fread data 0 4 " + missing));
    EXPECT_EQ(host.output(), "memory fread: cannot write " + missing + ": the folder " + folder.path() +
                                 "-no-such-folder does not exist\n memory command status ffffffff\n");
    EXPECT_TRUE(host.board->frame_record().empty()) << "nothing is read from the board for it";

    // A full disk: 4 KB may still be written, the read brings 32 KB. The old file stays as it was and
    // no temporary file is left.
    host.clear_output();
    const std::string target = folder.path() + ".bin";
    write_bytes(target, "old");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ended = run("memory fread program 0 0x8000 " + target);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ASSERT_TRUE(ended);
    EXPECT_EQ(host.output(),
              "memory fread: cannot write " + target + ": File too large\n memory command status ffffffff\n");
    std::ifstream kept(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(target).parent_path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(
            std::filesystem::path(target).filename().string() + "."))
            << entry.path();
    }
}

} // namespace
