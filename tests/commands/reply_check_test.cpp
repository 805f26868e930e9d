// Replies the line spoiled without losing a byte: a data byte changed on the wire (the memory-read
// checksum tells) and a reply longer than its request allows (a confused or hostile peer). Every path
// that reads must fail on them, say which, keep the spoiled bytes out of files, the memory image and
// the screen, and ask a read once more when the spoiling was a one-off.
#include "tests/support/engine_on_sim.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace cldb;
using namespace std::chrono_literals;

namespace {

using bytes = std::vector<std::uint8_t>;
using q8board::ReplyFault;

// Wire byte 3 of a memory-read reply is its first data byte (ESC 'R', status, data...).
const ReplyFault corrupt_every_reply{ReplyFault::Kind::corrupt, 3, 0x01, {}, -1};
const ReplyFault corrupt_one_reply{ReplyFault::Kind::corrupt, 3, 0x01, {}, 1};
// A frame of status 0 and far more data than any request can get, as from a fake board.
const ReplyFault pad_every_reply{ReplyFault::Kind::pad, 20000, 0x11, {}, -1};
const ReplyFault pad_one_reply{ReplyFault::Kind::pad, 3, 0x11, {}, 1};

class ReplyCheck : public test::EngineOnSim {
protected:
    ReplyCheck() : EngineOnSim(20.0) {}
    void SetUp() override {
        connect(false);
        host.board->write_memory('A', 0, counting_bytes(256, 0x30));
        host.board->write_memory('C', 0, counting_bytes(256, 0x80));
    }
    // Runs the line with the fault armed; the board's faults are cleared afterwards.
    std::string run_under(const ReplyFault& fault, const std::string& line) {
        host.clear_output();
        host.board->add_fault(fault);
        run(line);
        host.board->clear_faults();
        return host.output();
    }
    std::uint64_t failures() const { return engine.failed_commands(); }
};

struct spoiled_read {
    const char* name;
    std::string line;
    ReplyFault fault;
    std::string shown; // the failure text the user must see
};

// Every console path that reads board memory, under a fault on every reply: the command fails (the
// engine counts it), says why, and shows none of the spoiled data.
TEST_F(ReplyCheck, EveryReadPathFailsOnASpoiledReply) {
    const std::string file = (std::filesystem::temp_directory_path() / "q8_reply_check.bin").string();
    std::filesystem::remove(file);
    const spoiled_read cases[] = {
        {"read, checksum", "memory read program 0 16", corrupt_every_reply,
         "memory read: the reply's checksum is wrong at 0\n"},
        {"read, too long", "memory read program 0 16", pad_every_reply,
         "memory read: the reply is longer than the request allows at 0\n"},
        {"fread, checksum", "memory fread program 0 16 " + file, corrupt_every_reply,
         "memory fread: the reply's checksum is wrong at 0; " + file + " not written\n"},
        {"fread, too long", "memory fread program 0 16 " + file, pad_every_reply,
         "memory fread: the reply is longer than the request allows at 0; " + file + " not written\n"},
        {"refresh, checksum", "refresh", corrupt_every_reply,
         "memory read: the reply's checksum is wrong at 0\n"},
        {"refreshall, too long", "refreshall", pad_every_reply,
         "memory read: the reply is longer than the request allows at 0\n"},
        {"expect RAM, checksum", "expect RAM 0 is 80", corrupt_every_reply,
         "could not check: the reply's checksum is wrong at 0"},
        {"expect RAM, too long", "expect RAM 0 is 80", pad_every_reply,
         "could not check: the reply is longer than the request allows at 0"},
        {"break print, checksum", "break print", corrupt_every_reply,
         "break print: the reply's checksum is wrong at 0\n"},
        // A reply cut short is no refusal of the board.
        {"fread, cut short", "memory fread program 0 16 " + file,
         ReplyFault{ReplyFault::Kind::drop, 3, 0xFF, {}, -1},
         "memory fread: no complete reply from the board at 0; " + file + " not written\n"},
        {"reg, too long", "reg", pad_every_reply,
         "reg: the serial line failed (0x8007): the reply is longer"},
        {"status, too long", "status", pad_every_reply,
         "status: the serial line failed (0x8007): the reply is longer"},
    };
    for (const spoiled_read& read : cases) {
        std::fill(record.image.begin(), record.image.end(), 0);
        const std::uint64_t failed_before = failures();
        const std::string output = run_under(read.fault, read.line);
        EXPECT_NE(output.find(read.shown), std::string::npos) << read.name << ":\n" << output;
        EXPECT_EQ(failures(), failed_before + 1) << read.name << ": the command must count as failed";
        // No dump line of the spoiled chunk, nothing of it in the image, no file.
        EXPECT_EQ(output.find("0000:"), std::string::npos) << read.name << ":\n" << output;
        EXPECT_TRUE(std::all_of(record.image.begin(), record.image.begin() + 0x8000 + 0x100,
                                [](std::uint8_t byte) { return byte == 0; }))
            << read.name;
        EXPECT_FALSE(std::filesystem::exists(file)) << read.name;
    }
    // The line is usable afterwards.
    host.clear_output();
    run("memory read data 0 4");
    EXPECT_EQ(host.output(), "0000: 80 81 82 83\n memory command status 0\n");
}

// A one-off spoiling is asked again: the read succeeds with the board's true bytes.
TEST_F(ReplyCheck, AOneOffSpoilingIsReadAgain) {
    const std::string file = (std::filesystem::temp_directory_path() / "q8_reply_retry.bin").string();
    for (const ReplyFault& fault : {corrupt_one_reply, pad_one_reply}) {
        std::filesystem::remove(file);
        EXPECT_EQ(run_under(fault, "memory read data 0 4"), "0000: 80 81 82 83\n memory command status 0\n");
        EXPECT_EQ(run_under(fault, "memory fread data 0 16 " + file), " memory command status 0\n");
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(bytes(std::istreambuf_iterator<char>(in), {}), counting_bytes(16, 0x80));
        EXPECT_EQ(run_under(fault, "expect RAM 0..1 is 80 81"), "expect RAM 0..1 is 80 81: passed\n");
    }
    std::filesystem::remove(file);
}

// Reads in the flash monitor: a dump whose checksum is wrong, or that is longer than asked for, is
// repeated and then reported with the reason; nothing is shown or written.
class ReplyCheckFlash : public test::EngineOnSim {
protected:
    ReplyCheckFlash() : EngineOnSim(20.0) {}
    void SetUp() override { connect(true); }
};

TEST_F(ReplyCheckFlash, SpoiledFlashDumpsFailWithTheReason) {
    const struct {
        ReplyFault fault;
        const char* reason;
    } cases[] = {
        {{ReplyFault::Kind::corrupt, 3, 0x01, {}, -1},
         "the board did not send flash 0x4000: the reply's checksum is wrong"},
        // The monitor's status exchange before the dump already gets more than a monitor sends: what
        // answers is no flash monitor.
        {{ReplyFault::Kind::pad, 20000, 0x11, {}, -1},
         "flash read: the board's flash monitor does not answer ready"},
    };
    for (const auto& spoiled : cases) {
        host.clear_output();
        host.board->add_fault(spoiled.fault);
        run("flash read 0x4000 16");
        host.board->clear_faults();
        const std::string output = host.output();
        EXPECT_NE(output.find(spoiled.reason), std::string::npos) << output;
        EXPECT_EQ(output.find("\n4000:"), std::string::npos) << output;
        EXPECT_NE(output.rfind("4000:", 0), 0u) << output;
    }
}

} // namespace
