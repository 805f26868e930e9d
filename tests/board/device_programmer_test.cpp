// The device programmer over the wire: blank check, program from the programmer area, verify and read,
// with the part in the socket, its PROM cells and its security.
#include <gtest/gtest.h>

#include "board_harness.h"

namespace q8board::testing {
namespace {

class ProgrammerFixture : public BoardFixture {
protected:
    // The programmer-area pattern is 0x2000 bytes, one per cell of the 0..0x1FFF part. Each byte
    // is the low 8 bits of (i * 13) XOR (i >> 8). For example, i = 0x10 gives 0xD0, i = 0x20 gives
    // 0xA0, and i = 0x100 gives 0xD00 ^ 1, which is 0x01.
    Bytes image = [] {
        Bytes bytes(0x2000);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 13) ^ (i >> 8));
        return bytes;
    }();

    void SetUp() override {
        BoardFixture::SetUp();
        // Each test starts with the pattern at address 0 of area 'I'. The program and verify
        // orders below compare the part against it.
        ASSERT_TRUE(board.write_memory('I', 0, image));
    }

    // 'P' kind, USB3, 28 pin, start, end (and the security byte for a program).
    static Bytes order(char kind, std::uint16_t start, std::uint16_t end, int security = -1) {
        // Start and end go high byte first, so end 0x1FFF is sent as 0x1F, 0xFF.
        Bytes request{'P',
                      static_cast<std::uint8_t>(kind),
                      device_usb3,
                      package_28_pin,
                      static_cast<std::uint8_t>(start >> 8),
                      static_cast<std::uint8_t>(start),
                      static_cast<std::uint8_t>(end >> 8),
                      static_cast<std::uint8_t>(end)};
        // The default of -1 leaves out the security byte, giving the 8-byte form. A program order
        // in that form is refused as malformed.
        if (security >= 0)
            request.push_back(static_cast<std::uint8_t>(security));
        return request;
    }
    // The length is a single byte after a zero byte, so one read asks for at most 255 cells. A
    // good reply is a status byte followed by that many bytes.
    static Bytes read_order(std::uint16_t address, std::uint8_t length) {
        return {'P',
                'R',
                device_usb3,
                package_28_pin,
                static_cast<std::uint8_t>(address >> 8),
                static_cast<std::uint8_t>(address),
                0x00,
                length};
    }
};

TEST_F(ProgrammerFixture, BlankCheckProgramVerifyAndReadAPart) {
    // A freshly inserted part passes blank check. Verify against the pattern then fails because
    // nothing is programmed yet.
    EXPECT_EQ(ask(order('B', 0, 0x1FFF)), Bytes{0x00});
    EXPECT_EQ(ask(order('V', 0, 0x1FFF)), Bytes{programmer_verify_failed});
    // Programs the whole part with security 0, which leaves it readable and verifiable.
    EXPECT_EQ(ask(order('P', 0, 0x1FFF, 0)), Bytes{0x00});
    EXPECT_EQ(ask(order('V', 0, 0x1FFF)), Bytes{0x00});
    // After programming, even a one-cell range at 0x100 is no longer blank.
    EXPECT_EQ(ask(order('B', 0x100, 0x100)), Bytes{programmer_not_blank});

    // Read in the host's blocks of 128 and a short last one.
    Bytes read_back;
    // The addresses are 0, 128 and 256, with lengths 128, 128 and 300 - 256 = 44.
    for (std::uint16_t address = 0; address < 300; address += 128) {
        auto length = static_cast<std::uint8_t>(std::min(128, 300 - address));
        Bytes reply = ask(read_order(address, length));
        ASSERT_EQ(reply.size(), length + 1u);
        EXPECT_EQ(reply[0], 0);
        read_back.insert(read_back.end(), reply.begin() + 1, reply.end());
    }
    EXPECT_EQ(read_back, Bytes(image.begin(), image.begin() + 300));

    // The buffer changes after programming: verify finds it; programming it again cannot raise bits.
    ASSERT_TRUE(board.write_memory('I', 0x10, Bytes{0xFF}));
    // Only the buffer changed at 0x10, so verify fails when the range includes it. Verify passes
    // when the range starts at 0x11.
    EXPECT_EQ(ask(order('V', 0, 0x1FFF)), Bytes{programmer_verify_failed});
    EXPECT_EQ(ask(order('V', 0x11, 0x1FFF)), Bytes{0x00});
    // The part holds 0xD0 at 0x10, and the buffer now asks for 0xFF there, so programming that
    // cell fails.
    EXPECT_EQ(ask(order('P', 0x10, 0x10, 0)), Bytes{programmer_program_failed});
    // Clearing further bits of a programmed byte works.
    ASSERT_TRUE(board.write_memory('I', 0x20, Bytes{0x00}));
    // The part holds 0xA0 at 0x20. Writing 0x00 only clears bits, so programming succeeds, and the
    // read shows status 0 then the byte 0x00.
    EXPECT_EQ(ask(order('P', 0x20, 0x20, 0)), Bytes{0x00});
    EXPECT_EQ(ask(read_order(0x20, 1)), (Bytes{0x00, 0x00}));
}

TEST_F(ProgrammerFixture, RefusesWrongPartsRangesAndFormsAndProtectsASecuredPart) {
    // Each variant copies a valid blank-check order and replaces one field. A known but different
    // device or package is reported as the wrong part. The unknown device byte '5' is reported as
    // malformed.
    Bytes usb2 = order('B', 0, 0xFF);
    usb2[2] = device_usb2;
    Bytes pin48 = order('B', 0, 0xFF);
    pin48[3] = package_48_pin;
    Bytes unknown_device = order('B', 0, 0xFF);
    unknown_device[2] = '5';
    struct Case {
        const char* what;
        Bytes request;
        std::uint8_t status;
    };
    // The cells run from 0x1FF0 to 0x1FFF, so end 0x2000 is one past the part. A read of 0x20
    // bytes at 0x1FF0 ends at 0x2010, also past it.
    const Case cases[] = {
        {"another device", usb2, programmer_wrong_part},
        {"another package", pin48, programmer_wrong_part},
        {"unknown device", unknown_device, reply_malformed},
        {"end past the part", order('B', 0, 0x2000), reply_out_of_range},
        {"start after end", order('V', 0x10, 0x0F), reply_out_of_range},
        {"program without security", order('P', 0, 0x1FFF), reply_malformed},
        {"security not 0 or 1", order('P', 0, 0x1FFF, 2), reply_malformed},
        {"read of nothing", read_order(0, 0), reply_malformed},
        {"read past the part", read_order(0x1FF0, 0x20), reply_out_of_range},
        {"unknown order", {'P', 'X'}, reply_unknown_request},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.request), Bytes{c.status}) << c.what;
    // A whole-part blank check after every refusal shows that none of them programmed anything.
    EXPECT_EQ(ask(order('B', 0, 0x1FFF)), Bytes{0x00}) << "a refused order changed the part";

    // With no part in the socket, even a well-formed order answers wrong part. A blank part of the
    // expected kind goes back in before the security tests.
    board.with_target([](Target& t) { t.programmer.remove_part(); });
    EXPECT_EQ(ask(order('B', 0, 0xFF)), Bytes{programmer_wrong_part});
    board.with_target([](Target& t) { return t.programmer.insert_blank_part(device_usb3, package_28_pin); });

    // Programming with security 1 succeeds. After that, reads, verifies and further programming
    // are refused with programmer_secured, even on the untouched range 0x100..0x1FF.
    EXPECT_EQ(ask(order('P', 0, 0xFF, 1)), Bytes{0x00});
    EXPECT_EQ(ask(read_order(0, 16)), Bytes{programmer_secured});
    EXPECT_EQ(ask(order('V', 0, 0xFF)), Bytes{programmer_secured});
    EXPECT_EQ(ask(order('P', 0x100, 0x1FF, 0)), Bytes{programmer_secured});
    EXPECT_EQ(ask(order('B', 0x100, 0x1FFF)), Bytes{0x00}); // blank check still answers
    // The PROM is read straight from the target to show that the secured program did write the
    // first 0x100 cells, even though reads over the wire are refused.
    auto prom = board.with_target([](Target& t) { return t.programmer.part()->prom; });
    EXPECT_EQ(Bytes(prom.begin(), prom.begin() + 0x100), Bytes(image.begin(), image.begin() + 0x100));
}

} // namespace
} // namespace q8board::testing
