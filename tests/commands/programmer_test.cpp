// The "programmer" group against a scripted line: request bytes, the argument check, the readprom
// blocks and dump, and the read time-out put back afterwards.
#include "tests/support/scripted_line.h"

using namespace cldb;
using namespace cldb::testing_support;

namespace {
// Uses ScriptedEngine's scripted line, output and reply queue without additions.
class Programmer : public ScriptedEngine {};
} // namespace

TEST_F(Programmer, RequestsAndTheArgumentCheck) {
    // Each case pairs a command with the payloads it must send; an empty list means the form is
    // refused before anything goes out.
    struct request_case {
        const char* command;
        std::vector<bytes> payloads;
    };
    // Payload layout: 'P', the operation letter, the device digit as ASCII ('3' is 0x33), 1 for
    // 28PIN or 2 for 48PIN, first and last address as two bytes each, high first, and for program
    // 1 for secure or 0 for notsecure.
    const request_case cases[] = {
        {"programmer program USB3 28PIN 0 0x1FFF secure",
         {{'P', 'P', 0x33, 0x01, 0x00, 0x00, 0x1F, 0xFF, 0x01}}},
        {"programmer program USB4 48PIN 0x10 0x20 notsecure",
         {{'P', 'P', 0x34, 0x02, 0x00, 0x10, 0x00, 0x20, 0x00}}},
        {"programmer verify USB2 48PIN 0x100 0x1FF", {{'P', 'V', 0x32, 0x02, 0x01, 0x00, 0x01, 0xFF}}},
        {"programmer blankcheck USB3 28PIN 0 10", {{'P', 'B', 0x33, 0x01, 0x00, 0x00, 0x00, 0x0A}}},
        {"programmer program USB3 28PIN 0 0x1FFF", {}},
        {"programmer program USB3 28PIN 0 0x1FFF maybe", {}},
        {"programmer blankcheck USB5 28PIN 0 10", {}},
        {"programmer verify USB2 40PIN 0 10", {}},
        {"programmer verify USB2 48PIN 0", {}},
        {"programmer copyprogram", {}},
        {"programmer", {}},
    };
    for (const auto& test : cases) {
        clear_writes();
        queue_reply({0x00});
        run(test.command);
        std::vector<bytes> expected;
        for (const auto& payload : test.payloads)
            expected.push_back(frame(payload));
        EXPECT_EQ(writes(), expected) << test.command;
        // The read time-out must be back at 1000 after every case, including refused ones.
        EXPECT_EQ(engine.context().port().read_timeout(), 1000) << test.command;
        // A reply that a refused form left unread is dropped, under the state's mutex, so it
        // cannot answer the next case's request.
        std::lock_guard lock(host.state->mutex);
        host.state->replies.clear();
    }
}

TEST_F(Programmer, StatusIsTheProgrammersByte) {
    // The status byte 0xFE is read as a signed value and shown as -2.
    queue_reply({0xFE, 0x00});
    run("programmer verify USB2 48PIN 0 10");
    EXPECT_EQ(output(), "return programmer status -2");
    clear_output();
    queue_reply({0x00});
    run("programmer blankcheck USB2 48PIN 0 10");
    EXPECT_EQ(output(), "return programmer status 0");
    clear_output();
    // A silent programmer is a failure, not the last reply's status, and says so.
    run("programmer blankcheck USB2 48PIN 0 10");
    EXPECT_EQ(output(),
              "programmer blankcheck: no complete reply from the board\nreturn programmer status -1");
    clear_output();
    // So is a wrong form (here without its security word).
    run("programmer program USB3 28PIN 0 1");
    EXPECT_EQ(output(),
              "programmer program: give the device (USB2, USB3, USB4), the package (28PIN, 48PIN), the "
              "first and the last address and secure or notsecure\nreturn programmer status -1");
}

TEST_F(Programmer, ReadpromReadsBlocksOf128AndDumpsThem) {
    // Replies of 128, 128 and 44 data bytes count on from each block's start and wrap at 256, so
    // the bytes at 0x120 read 0x20 to 0x2b.
    for (std::uint8_t block = 0; block < 3; ++block) {
        bytes reply{0x00};
        for (int i = 0; i < (block == 2 ? 44 : 128); ++i)
            reply.push_back(std::uint8_t(block * 128 + i));
        queue_reply(reply);
    }
    run("programmer readprom USB4 48PIN 0 300");
    // Each PR request carries the address and then the count, two bytes each, high first; 300
    // bytes become blocks at 0, 0x80 and 0x100.
    EXPECT_EQ(writes(), (std::vector<bytes>{frame({'P', 'R', 0x34, 0x02, 0x00, 0x00, 0x00, 128}),
                                            frame({'P', 'R', 0x34, 0x02, 0x00, 0x80, 0x00, 128}),
                                            frame({'P', 'R', 0x34, 0x02, 0x01, 0x00, 0x00, 44})}));
    const std::string text = output();
    EXPECT_EQ(text.substr(0, 54), "0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n");
    EXPECT_NE(text.find("\n0080: 80 81 82"), std::string::npos);
    EXPECT_NE(text.find("\n0120: 20 21 22 23 24 25 26 27 28 29 2a 2b\nreturn programmer status 0"),
              std::string::npos);
    EXPECT_EQ(engine.context().port().read_timeout(), 1000);

    // A programmer that stops answering ends the read instead of waiting for every block.
    clear_writes();
    clear_output();
    // The first block's reply holds one data byte, which is dumped at 0x1000. The second request
    // gets no reply and ends the read, so two requests go out of the eight that 1000 bytes need.
    queue_reply({0x00, 0xAA});
    run("programmer readprom USB4 48PIN 0x1000 1000");
    EXPECT_EQ(writes().size(), 2u);
    EXPECT_EQ(output(),
              "1000: aa\nprogrammer readprom: no complete reply from the board\nreturn programmer status -1");
}
