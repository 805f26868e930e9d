// The memory group's packets, chunking, dumps and image updates, against a scripted line.
#include "tests/support/scripted_line.h"

#include "engine/memory_areas.h"

#include <filesystem>
#include <fstream>

using namespace cldb;
using namespace cldb::testing_support;

namespace {

// Fixture that builds the exact MR and MW request frames the engine should send and queues MR
// replies, so each test compares `writes()` with hand-built packets.
class MemoryExchange : public ScriptedEngine {
protected:
    // An MR reply: status, `count` data bytes starting at `first`, one trailing byte.
    void queue_read_reply(std::size_t count, std::uint8_t first = 0) {
        // Status byte 0 comes first; it is left out of the checksum below, which sums only the
        // data bytes.
        bytes data{0x00};
        std::uint8_t sum = 0;
        for (std::size_t index = 0; index < count; ++index) {
            data.push_back(static_cast<std::uint8_t>(first + index));
            sum = static_cast<std::uint8_t>(sum + data.back());
        }
        // The board's checksum: the data and it add up to 0.
        data.push_back(static_cast<std::uint8_t>(-sum));
        queue_reply(data);
    }
    // Builds a framed MW request: 'M', 'W', the area letter, a 24-bit address high byte first, the
    // data, then a checksum over all of these.
    static bytes mw(char area, std::uint32_t address, const bytes& data) {
        bytes request{'M',
                      'W',
                      static_cast<std::uint8_t>(area),
                      static_cast<std::uint8_t>(address >> 16),
                      static_cast<std::uint8_t>(address >> 8),
                      static_cast<std::uint8_t>(address)};
        request.insert(request.end(), data.begin(), data.end());
        unsigned sum = 0;
        for (std::uint8_t byte : request) {
            sum += byte;
        }
        // 0x100 minus the low byte brings the total to a multiple of 256, and a low byte of 0
        // gives 0x100, which the cast turns into 0. For area 'C' at 0x10 with data 1, 2 the sum is
        // 0xFA, so the checksum is 0x06.
        request.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
        return frame(request);
    }
    // An MR request has no checksum and only one count byte, so a count of 256 goes out as 0, as
    // the fread test expects.
    static bytes mr(char area, std::uint32_t address, std::uint32_t count) {
        return frame({'M', 'R', static_cast<std::uint8_t>(area), static_cast<std::uint8_t>(address >> 16),
                      static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
                      static_cast<std::uint8_t>(count)});
    }
};

} // namespace

// 300 bytes go out as chunks of 128, 128 and 44. The third reply counts from 0 again, so image
// byte 0x100 + 43 holds 43 and the dump line at 0x120 shows 0x20 to 0x2b.
TEST_F(MemoryExchange, ReadIsCutIntoChunksAndDumped) {
    queue_read_reply(128, 0);
    queue_read_reply(128, 128);
    queue_read_reply(44, 0);
    run("memory read program 0 300");
    EXPECT_EQ(writes(), (std::vector<bytes>{mr('A', 0, 128), mr('A', 0x80, 128), mr('A', 0x100, 44)}));
    EXPECT_EQ(record.image[0x7F], 0x7F);
    EXPECT_EQ(record.image[0x80], 0x80);
    EXPECT_EQ(record.image[0x100 + 43], 43);
    std::string dump = output();
    EXPECT_EQ(dump.substr(0, 54), "0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n");
    EXPECT_NE(dump.find("\n0120: 20 21 22 23 24 25 26 27 28 29 2a 2b\n memory command status 0\n"),
              std::string::npos)
        << dump;
    EXPECT_EQ(notifications(), std::vector<int>{0});
}

// The data area sits at image offset 0x8000 with 256 bytes. 0xFFF8 lies outside it, and a 16-byte
// read at 0xF8 keeps only the eight bytes up to 0x80FF, the last being 0x40 + 7.
TEST_F(MemoryExchange, ReadStoresNothingPastTheArea) {
    record.image[0x8100] = 0xEE; // first byte after the data area
    queue_read_reply(16, 0x40);
    run("memory read data 0xFFF8 0x10");
    EXPECT_EQ(record.image[0x8100], 0xEE);
    queue_read_reply(16, 0x40);
    run("memory read data 0xF8 0x10");
    EXPECT_EQ(record.image[0x8000 + 0xFF], 0x47);
    EXPECT_EQ(record.image[0x8100], 0xEE);
}

// A zero-length read sends nothing and notifies 2 rather than 0. Area names must match case for
// case, so "Program" is refused where "program" is taken.
TEST_F(MemoryExchange, ReadOfNothingAndUnknownNames) {
    run("memory read data 0 0");
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(notifications(), std::vector<int>{2});
    EXPECT_EQ(output(), " memory command status 0\n");
    clear_output();
    run("memory nosuch data 0 0");
    run("memory read Program 0 1");
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(output(),
              "memory: no sub-command \"nosuch\" (fread, fwrite, fwriteb, lwrite, read, write, writecopy)\n"
              " memory command status ffffffff\n"
              "memory read: no memory area named \"Program\"\n memory command status ffffffff\n");
}

// With no reply queued, only the first of the three chunks is requested, and the notification
// still comes, with -1.
TEST_F(MemoryExchange, ASilentBoardStopsTheReadButStillNotifies) {
    run("memory read nano 0 300");
    EXPECT_EQ(writes().size(), 1u);
    EXPECT_EQ(notifications(), std::vector<int>{-1});
}

TEST_F(MemoryExchange, WritePacketsAndChecksums) {
    queue_reply({0x00});
    // 0x1ff is sent as its low byte 0xFF, as the expected packet shows.
    run("memory write data 0x10 1 2 0x1ff");
    EXPECT_EQ(writes(), std::vector<bytes>{mw('C', 0x10, {0x01, 0x02, 0xFF})});
    // The checksum makes every byte of the request add up to zero.
    EXPECT_EQ(mw('C', 0x10, {0x01, 0x02})[2 + 8], 0x06); // past the frame's two start bytes
    clear_writes();
    // With no data bytes a packet is still sent, holding only the header and the checksum.
    run("memory write data 0x10");
    EXPECT_EQ(writes(), std::vector<bytes>{mw('C', 0x10, {})});
}

TEST_F(MemoryExchange, LwriteAndWritecopyFollowTheAreas) {
    for (int index = 0; index < 0x100; ++index) {
        record.image[0x8000 + index] = static_cast<std::uint8_t>(index);
    }
    queue_reply({0x00});
    // 0x40 bytes from 0xF0 would run past the 256-byte area, so only the 16 image bytes 0xF0 to
    // 0xFF are sent.
    run("memory lwrite data 0xF0 0x40");
    bytes tail;
    for (int index = 0xF0; index < 0x100; ++index) {
        tail.push_back(static_cast<std::uint8_t>(index));
    }
    EXPECT_EQ(writes(), std::vector<bytes>{mw('C', 0xF0, tail)});
    clear_writes();
    run("memory lwrite programmer 0 16");
    EXPECT_TRUE(writes().empty());
    queue_reply({0x00});
    queue_reply({0x00});
    run("memory writecopy data");
    auto sent = writes();
    ASSERT_EQ(sent.size(), 2u);
    // Byte 2 + 5 is the low address byte after the frame's two start bytes, so writecopy splits
    // the 256-byte area into two 128-byte packets.
    EXPECT_EQ(sent[1][2 + 5], 0x80); // second packet at address 0x80
}

TEST_F(MemoryExchange, LwriteStopsAtARefusedPacket) {
    // The first reply's status 5 is not 0, so no packet follows for the rest of the 0x100 bytes.
    queue_reply({0x05});
    run("memory lwrite data 0 0x100");
    EXPECT_EQ(writes().size(), 1u);
}

TEST_F(MemoryExchange, FreadDumpsToAFile) {
    auto path = std::filesystem::temp_directory_path() / "q8-fread-test.bin";
    queue_read_reply(256, 0);
    queue_read_reply(44, 0);
    run("memory fread program 0 300 " + path.string());
    // fread asks in 256-byte blocks, whose count byte goes out as 0, then asks for the 44 bytes
    // left over.
    EXPECT_EQ(writes(), (std::vector<bytes>{mr('A', 0, 0), mr('A', 0x100, 44)}));
    EXPECT_EQ(std::filesystem::file_size(path), 300u);
    std::filesystem::remove(path);
}

TEST_F(MemoryExchange, FwritebSendsTheFileInBlocks) {
    auto path = std::filesystem::temp_directory_path() / "q8-fwriteb-test.bin";
    {
        std::ofstream file(path, std::ios::binary);
        for (int index = 0; index < 256; ++index) {
            file.put(static_cast<char>(index));
        }
    }
    for (int index = 0; index < 3; ++index) {
        queue_reply({0x00});
    }
    run("memory fwriteb program " + path.string() + " 0x200");
    auto sent = writes();
    // The 256 file bytes from 0x200 go out at 0x200 and 0x280, and the empty packet closes at
    // 0x300.
    ASSERT_EQ(sent.size(), 3u); // two full blocks, then one without data
    EXPECT_EQ(sent[2], mw('A', 0x300, {}));
    std::filesystem::remove(path);
    clear_writes();
    run("memory fwriteb program /nonexistent/file 0");
    EXPECT_TRUE(writes().empty());
}
