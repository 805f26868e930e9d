// The firmware mode's answers, request by request: registers, breakpoints, version, status, headers,
// resets, options, memory packets for every area, and malformed or unknown requests.
#include "board_harness.h"

#include "board/flash_store.h"

namespace q8board::testing {
namespace {

// Builds a write packet: 'M', 'W', the area letter, a 24-bit address high byte first, the data,
// then one byte that makes all the packet's bytes sum to 0 modulo 256.
Bytes memory_write(char area, std::uint32_t address, const Bytes& data) {
    Bytes packet = {'M',
                    'W',
                    static_cast<std::uint8_t>(area),
                    static_cast<std::uint8_t>(address >> 16),
                    static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address)};
    for (auto byte : data)
        packet.push_back(byte);
    unsigned sum = 0;
    for (auto b : packet)
        sum += b;
    // Negating the unsigned sum and keeping its low byte gives that complement; for a sum of FAh
    // the byte is 06h.
    packet.push_back(static_cast<std::uint8_t>(-sum));
    return packet;
}

// A read packet carries no checksum, and its single count byte limits a request to 256 bytes, with
// 0 standing for 256 as MemoryPacketEdgeCases shows.
Bytes memory_read(char area, std::uint32_t address, std::uint8_t count) {
    return {'M',
            'R',
            static_cast<std::uint8_t>(area),
            static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            count};
}

TEST_F(BoardFixture, StopAnswersWithTheRegisterRecordByteForByte) {
    Registers r;
    r.a = 0x1F;
    r.x = 0x03;
    r.dsp = 0x20;
    r.pc = 0x01A4;
    r.psp = 0x10;
    board.set_registers(r);
    board.write(Bytes{0x1B, 0x43, 0x43, 0x48, 0x1B, 0x45});
    Bytes wire;
    // Reads of up to 64 bytes are gathered until one returns nothing within 100 ms, so a reply
    // split across several reads still compares whole.
    for (Bytes part; !(part = board.read(64, 100ms)).empty();)
        wire.insert(wire.end(), part.begin(), part.end());
    // Between 1B 52 and 1B 45 come status 0 and the record A, B, X, D, PC low, PC high, S, so PC
    // 01A4h appears as A4 01.
    EXPECT_EQ(wire, (Bytes{0x1B, 0x52, 0x00, 0x1F, 0x00, 0x03, 0x20, 0xA4, 0x01, 0x10, 0x1B, 0x45}));
}

TEST_F(BoardFixture, RegisterWritesAnswerWithTheNewRecord) {
    EXPECT_EQ(ask({'G', 'A', 0x11}), (Bytes{0, 0x11, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ask({'G', 'B', 0x22}), (Bytes{0, 0x11, 0x22, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ask({'G', 'X', 0x33}), (Bytes{0, 0x11, 0x22, 0x33, 0, 0, 0, 0}));
    EXPECT_EQ(ask({'G', 'D', 0x44}), (Bytes{0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0}));
    EXPECT_EQ(ask({'G', 'S', 0x55}), (Bytes{0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0x55}));
    // reg PC 0x1234: low byte, then high byte; the PC field carries Z in bit 14 and C in bit 15.
    EXPECT_EQ(ask({'G', 'L', 0x34}), (Bytes{0, 0x11, 0x22, 0x33, 0x44, 0x34, 0x00, 0x55}));
    // High byte D2h is 1101 0010b: bit 7 (PC bit 15) sets C, bit 6 (PC bit 14) sets Z, and the
    // remaining 12h with low byte 34h makes PC 1234h.
    EXPECT_EQ(ask({'G', 'H', 0xD2}), (Bytes{0, 0x11, 0x22, 0x33, 0x44, 0x34, 0xD2, 0x55}));
    Registers r = board.registers();
    EXPECT_EQ(r.pc, 0x1234);
    EXPECT_TRUE(r.zero);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(ask({'G', 'G'}), (Bytes{0, 0x11, 0x22, 0x33, 0x44, 0x34, 0xD2, 0x55}));
}

TEST_F(BoardFixture, BreakpointRequestsSetAndClearBytesOfTheBreakpointArea) {
    // The address follows as two bytes, high first; a set stores 1 at 0123h in the breakpoint
    // area.
    EXPECT_EQ(ask({'B', 'S', 0x01, 0x23}), Bytes{0});
    EXPECT_EQ(ask({'B', 'S', 0x01, 0x25}), Bytes{0});
    EXPECT_EQ(board.read_memory('B', 0x123, 3), (Bytes{1, 0, 1}));
    EXPECT_EQ(ask({'B', 'C', 0x01, 0x23}), Bytes{0});
    EXPECT_EQ(board.read_memory('B', 0x123, 1), Bytes{0});
    EXPECT_EQ(ask({'B', 'D'}), Bytes{0});
    EXPECT_EQ(board.read_memory('B', 0x125, 1), Bytes{0});
    // 8000h is one past the 8000h-byte breakpoint area, so it is refused.
    EXPECT_EQ(ask({'B', 'S', 0x80, 0x00}), Bytes{reply_out_of_range});
    // A missing low address byte makes the request malformed rather than out of range.
    EXPECT_EQ(ask({'B', 'S', 0x01}), Bytes{reply_malformed});
}

TEST_F(BoardFixture, VersionTextHasEightPiecesWithTheNamedOnesFilled) {
    Bytes reply = ask({'V'});
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], 0);
    // The text starts after the status byte; eight non-empty pieces means exactly seven commas.
    std::string text(reply.begin() + 1, reply.end());
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        pieces.push_back(text.substr(start, comma - start));
    pieces.push_back(text.substr(start));
    ASSERT_EQ(pieces.size(), 8u) << text;
    for (const auto& piece : pieces)
        EXPECT_FALSE(piece.empty()) << text;
    EXPECT_EQ(pieces[0], "Q8 SIMULATED BOARD");
    EXPECT_EQ(pieces[2], "01.00");
    EXPECT_EQ(pieces[4], "0001");
    EXPECT_EQ(pieces[3], "FIRMWARE 01.02");
    EXPECT_EQ(pieces[7].back(), '\n');
}

TEST_F(BoardFixture, StatusCarriesTheWordCyclesAndPcMostSignificantFirst) {
    // Two single steps over NOPs give a known cycle count and PC without free running.
    load(0, {0x20, 0x20}); // NOP / NOP
    ask({'C', 'S'});
    ask({'C', 'S'});
    // A lone 01h byte requests status: status 0, the 32-bit word, a 32-bit cycle count and a
    // 16-bit PC, each most significant byte first.
    Bytes reply = ask({0x01});
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(reply[0], 0);
    std::uint32_t word = (reply[1] << 24) | (reply[2] << 16) | (reply[3] << 8) | reply[4];
    // The word equals the personality bit alone, so steps leave neither run bits nor the trace bit
    // set.
    EXPECT_EQ(word, status_personality_board);
    EXPECT_EQ(word & status_trace_board, 0u);
    // Two NOPs took 8 cycles, and PC 0002h arrives high byte first, unlike the register record.
    EXPECT_EQ(Bytes(reply.begin() + 5, reply.end()), (Bytes{0, 0, 0, 8, 0x00, 0x02}));
}

TEST_F(BoardFixture, HeadersOfAllFiveModulesAndErrors) {
    auto netlist = factory_netlist();
    for (char letter : {'F', 'I', 'N', 'M', 'U'}) {
        Bytes reply = ask({'H', static_cast<std::uint8_t>(letter)});
        ASSERT_EQ(reply.size(), 65u) << letter;
        EXPECT_EQ(reply[0], 0);
        EXPECT_TRUE(module_header_valid(std::span(reply).subspan(1))) << letter;
    }
    Bytes nano = ask({'H', 'N'});
    // The factory netlist begins with the NANO header, so the reply's 64 bytes match its start.
    EXPECT_TRUE(std::equal(nano.begin() + 1, nano.end(), netlist.begin()));
    EXPECT_EQ(ask({'H', 'Z'}), Bytes{reply_malformed});
    // A module erased from flash is reported missing.
    board.with_target([](Target& target) { std::fill_n(target.flash.bytes().begin() + 0x13C00, 64, 0xFF); });
    EXPECT_EQ(ask({'H', 'N'}), Bytes{reply_module_missing});
}

TEST_F(BoardFixture, AnInstalledNetlistIsReportedAndLoaded) {
    Bytes personality;
    for (auto [name, length] :
         {std::pair{" NANO", 0x20}, std::pair{"MICRO", 0x30}, std::pair{" FPGA", 0x40}}) {
        // Each body is its own length repeated: 20h bytes of 20h for NANO, 30h of 30h for MICRO,
        // 40h of 40h for FPGA, each after its 64-byte header.
        Bytes body(length, static_cast<std::uint8_t>(length));
        auto header = make_module_header(name, "CHIP", "PB0002", 3, 1, body, "");
        personality.insert(personality.end(), header.begin(), header.end());
        personality.insert(personality.end(), body.begin(), body.end());
    }
    // Only the first 64 bytes, the NANO header without its body, are refused with error text; the
    // full image returns an empty string.
    EXPECT_NE(board.install_netlist(std::span(personality).first(64)), "");
    EXPECT_EQ(board.install_netlist(personality), "");
    Bytes micro = ask({'H', 'M'});
    ASSERT_EQ(micro.size(), 65u);
    // The MICRO header starts after the NANO header and body, at 64 + 20h = 60h.
    EXPECT_TRUE(std::equal(micro.begin() + 1, micro.end(), personality.begin() + 64 + 0x20));
    // The MICRO area shows the part as loaded: its header, then its body.
    EXPECT_EQ(board.read_memory('F', 64, 2), (Bytes{0x30, 0x30}));
}

TEST_F(BoardFixture, ResetsAnswerWithTextAndResetTheirPart) {
    ask({'G', 'A', 7});
    board.write_memory('G', 0x10, Bytes{0x5A});
    board.write_memory('J', 0x10, Bytes{0x0F});
    Bytes reset = ask({'R', 'M'});
    EXPECT_EQ(std::string(reset.begin() + 1, reset.end()), "target reset");
    EXPECT_EQ(board.registers().a, 0);
    EXPECT_EQ(board.read_memory('G', 0x10, 1), Bytes{0x5A});
    Bytes io = ask({'R', 'I'});
    EXPECT_EQ(io[0], 0);
    EXPECT_EQ(board.read_memory('G', 0x10, 1), Bytes{0});
    EXPECT_EQ(board.read_memory('J', 0x10, 1), Bytes{0xFF});
    Bytes fpga = ask({'Q'});
    EXPECT_EQ(fpga[0], 0);
    EXPECT_GT(fpga.size(), 1u);
}

TEST_F(BoardFixture, OptionsShowInTheStatusWordAndTheOscillatorSetsTheClock) {
    EXPECT_EQ(ask({'I', '1'}), Bytes{0});
    EXPECT_EQ(ask({'W', '1'}), Bytes{0});
    EXPECT_EQ(ask({'F', '1'}), Bytes{0});
    // The frequency follows as three bytes, high first: 12 34 56 gives 123456h Hz, used once O E
    // picks the external oscillator.
    EXPECT_EQ(ask({'O', 'S', 0x12, 0x34, 0x56}), Bytes{0});
    EXPECT_EQ(ask({'O', 'E'}), Bytes{0});
    std::uint32_t all = status_interrupt_enabled | status_watchdog_enabled | status_freeze_enabled |
                        status_oscillator_external;
    EXPECT_EQ(board.status_word() & all, all);
    EXPECT_EQ(board.with_target([](Target& t) { return t.clock_hz(); }), 0x123456u);
    EXPECT_EQ(ask({'I', '0'}), Bytes{0});
    EXPECT_EQ(ask({'O', 'I'}), Bytes{0});
    EXPECT_EQ(board.status_word() & (status_interrupt_enabled | status_oscillator_external), 0u);
    EXPECT_EQ(board.with_target([](Target& t) { return t.clock_hz(); }), internal_oscillator_hz);
    EXPECT_EQ(ask({'I', 'x'}), Bytes{reply_malformed});
    // A zero frequency is refused as malformed.
    EXPECT_EQ(ask({'O', 'S', 0, 0, 0}), Bytes{reply_malformed});
}

TEST_F(BoardFixture, BreakpointAreaKeepsWhatTheHostWritesAndServesTheRequests) {
    // Memory packets store any byte value; "B" S and C write 1 and 0, up to the area's last byte.
    EXPECT_EQ(ask(memory_write('B', 0x7FFE, {0x5A, 0x00})), Bytes{0});
    // A read reply ends with the byte making the data alone sum to 0: 100h - 5Ah = A6h.
    EXPECT_EQ(ask(memory_read('B', 0x7FFE, 2)), (Bytes{0, 0x5A, 0x00, 0xA6}));
    EXPECT_EQ(ask({'B', 'S', 0x7F, 0xFF}), Bytes{0});
    EXPECT_EQ(ask({'B', 'S', 0x00, 0x00}), Bytes{0});
    EXPECT_EQ(board.read_memory('B', 0x7FFE, 2), (Bytes{0x5A, 1}));
    EXPECT_EQ(ask({'B', 'C', 0x7F, 0xFE}), Bytes{0});
    EXPECT_EQ(board.read_memory('B', 0x7FFE, 2), (Bytes{0, 1}));
    EXPECT_EQ(ask({'B', 'S', 0xFF, 0xFF}), Bytes{reply_out_of_range});
    EXPECT_EQ(board.read_memory('B', 0, 1), Bytes{1});
    // D zeroes every breakpoint byte, from address 0 to 7FFFh.
    EXPECT_EQ(ask({'B', 'D'}), Bytes{0});
    EXPECT_EQ(board.read_memory('B', 0, 1), Bytes{0});
    EXPECT_EQ(board.read_memory('B', 0x7FFF, 1), Bytes{0});
    // A byte other than 1 written by a packet stops the target like one set by "B" S.
    board.write_memory('A', 0, Bytes(8, 0x20)); // NOPs
    EXPECT_EQ(ask(memory_write('B', 0x0005, {0x80})), Bytes{0});
    EXPECT_EQ(ask({'C', 'R'}), Bytes{0});
    // One millisecond of board time lets the NOPs reach 0005h, where the 80h byte stops them; the
    // stop reason sits in the word's low byte.
    clock->advance(1ms);
    EXPECT_EQ(board.status_word() & 0xFF, static_cast<unsigned>(StopReason::breakpoint));
    EXPECT_EQ(board.registers().pc, 5);
}

TEST_F(BoardFixture, MemoryWriteThenReadEveryArea) {
    struct Area {
        char code;
        std::size_t size;
    };
    for (Area area :
         {Area{'A', 0x8000}, Area{'B', 0x8000}, Area{'C', 0x100}, Area{'D', 0x800}, Area{'E', 0x400},
          Area{'F', 0x900}, Area{'G', 0x100}, Area{'H', 0x10000}, Area{'I', 0x8000}, Area{'J', 0x100}}) {
        SCOPED_TRACE(area.code);
        // The data includes 1Bh, the byte that opens frames on the wire, and the area's own
        // letter.
        Bytes data = {0x01, 0x1B, 0xFE, static_cast<std::uint8_t>(area.code)};
        // For A, 8000h - 4 = 7FFCh, so the write covers 7FFCh to 7FFFh exactly.
        std::uint32_t last = static_cast<std::uint32_t>(area.size - data.size());
        EXPECT_EQ(ask(memory_write(area.code, last, data)), Bytes{0});
        Bytes reply = ask(memory_read(area.code, last, 4));
        ASSERT_EQ(reply.size(), 6u);
        EXPECT_EQ(reply[0], 0);
        EXPECT_EQ(Bytes(reply.begin() + 1, reply.begin() + 5), data);
        unsigned sum = 0;
        for (std::size_t i = 1; i < reply.size(); ++i)
            sum += reply[i];
        EXPECT_EQ(sum & 0xFF, 0u); // the trailing byte is the data's checksum
        // One address later the same four bytes would reach 8000h for A, one past the end, so both
        // read and write are refused.
        EXPECT_EQ(ask(memory_read(area.code, last + 1, 4)), Bytes{reply_out_of_range});
        EXPECT_EQ(ask(memory_write(area.code, last + 1, data)), Bytes{reply_out_of_range});
    }
}

TEST_F(BoardFixture, MemoryPacketEdgeCases) {
    // The host's example packet: area C, address 10h, data 01 02 carries checksum 06.
    Bytes packet = memory_write('C', 0x10, {0x01, 0x02});
    // 4Dh + 57h + 43h + 00 + 00 + 10h + 01 + 02 = FAh, and 100h - FAh = 06h.
    EXPECT_EQ(packet.back(), 0x06);
    EXPECT_EQ(ask(packet), Bytes{0});
    packet.back() = 0x07;
    EXPECT_EQ(ask(packet), Bytes{reply_checksum_error});
    EXPECT_EQ(ask(memory_write('Z', 0, {1})), Bytes{reply_unknown_area});
    EXPECT_EQ(ask(memory_write('C', 0, Bytes(129, 1))), Bytes{reply_malformed});
    // Area C is 100h bytes, so zero bytes at 100h end exactly at its end and are accepted.
    EXPECT_EQ(ask(memory_write('C', 0x100, {})), Bytes{0}); // nothing to write at the very end
    // Count byte 0 asks for 256 bytes: 258 reply bytes.
    board.write_memory('A', 0, Bytes(256, 0x1B));
    Bytes all = ask(memory_read('A', 0, 0));
    ASSERT_EQ(all.size(), 258u);
    // Index 256 is the last of the 256 data bytes, since index 0 is the status.
    EXPECT_EQ(all[256], 0x1B);
    EXPECT_EQ(ask(memory_read('C', 0, 0)).size(), 258u);
    // Only two address bytes and no count: the packet is too short.
    EXPECT_EQ(ask({'M', 'R', 'C', 0, 0}), Bytes{reply_malformed});
}

TEST_F(BoardFixture, UnknownAndMalformedRequestsGetAStatusOnly) {
    EXPECT_EQ(ask({'Z'}), Bytes{reply_unknown_request});
    // A known first letter with an unknown second is an unknown request, not a malformed one.
    EXPECT_EQ(ask({'C', 'X'}), Bytes{reply_unknown_request});
    EXPECT_EQ(ask({'C', 'R', 0}), Bytes{reply_malformed});
    EXPECT_EQ(ask({'V', 0}), Bytes{reply_malformed});
    EXPECT_EQ(ask({}), Bytes{reply_malformed});
    // An unknown register letter after G is likewise an unknown request.
    EXPECT_EQ(ask({'G', 'Q', 1}), Bytes{reply_unknown_request});
}

} // namespace
} // namespace q8board::testing
