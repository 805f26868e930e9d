// Devices, pipes and folders given where a command reads or writes a file: refused with the kind of
// thing it is, before anything goes to the board (a pipe without a writer would block forever, a link
// to /dev/zero never ends).
#include "tests/support/engine_on_sim.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace cldb;
using namespace std::chrono_literals;

namespace {

// Fixture that connects the engine, then puts three entries that are not regular files beside the
// scratch file: a link to /dev/zero, a pipe and a folder, each named with a program-file ending.
class DeviceFiles : public test::EngineOnSim {
protected:
    void SetUp() override {
        connect();
        // The scratch file exists only to provide a folder; the three entries go into its parent.
        const std::filesystem::path base = std::filesystem::path(folder.path()).parent_path();
        zero = (base / "zero.rom").string();
        pipe = (base / "pipe.hex").string();
        sub_folder = (base / "folder.rom").string();
        std::filesystem::create_symlink("/dev/zero", zero);
        // ASSERT_EQ returns from SetUp on failure, so no case runs without the pipe.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        std::filesystem::create_directory(sub_folder);
    }

    scratch_file folder{"unused", ""};
    std::string zero;
    std::string pipe;
    std::string sub_folder;
};

// Each case is a full command line and its exact output; "memory fread" writes to the pipe, so it
// reports "cannot write" with status ffffffff.
TEST_F(DeviceFiles, AreRefusedBeforeAnythingIsSent) {
    const struct {
        std::string line;
        std::string shown;
    } cases[] = {
        {"pload " + zero,
         "fwrite: " + zero +
             ": not a regular file (a device)\nfwrite: nothing was sent\nreturn fwrite status 1"},
        {"pload " + pipe,
         "fwrite: " + pipe +
             ": not a regular file (a pipe)\nfwrite: nothing was sent\nreturn fwrite status 1"},
        {"pload " + sub_folder,
         "fwrite: " + sub_folder +
             ": not a regular file (a folder)\nfwrite: nothing was sent\nreturn fwrite status 1"},
        {"memory fwrite program " + pipe,
         "fwrite: " + pipe +
             ": not a regular file (a pipe)\nfwrite: nothing was sent\n memory command status 1\n"},
        {"memory fwriteb data " + zero + " 0",
         "memory fwriteb: " + zero + ": not a regular file (a device)\n memory command status 1\n"},
        {"memory fread data 0 4 " + pipe,
         "memory fread: cannot write " + pipe +
             ": not a regular file (a pipe)\n memory command status ffffffff\n"},
    };
    for (const auto& refused : cases) {
        // Cleared per case so each comparison sees only that command's text.
        host.clear_output();
        // Taken per case, so each refusal must add exactly one failure.
        const std::uint64_t failed_before = engine.failed_commands();
        // The 60 s bound turns a read that blocks on the pipe into a failed assertion instead of a
        // hung test.
        ASSERT_TRUE(test::run_line(engine, refused.line, 60s)) << refused.line;
        EXPECT_EQ(host.output(), refused.shown) << refused.line;
        EXPECT_EQ(engine.failed_commands(), failed_before + 1) << refused.line;
        // An empty frame record shows the refusal came before any frame reached the board.
        EXPECT_TRUE(host.board->frame_record().empty()) << refused.line;
    }
}

} // namespace
