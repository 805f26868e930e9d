// The register record decodes as the board encodes it (PC apart from Z and C), and the module CRC's
// table gives what the polynomial defines bit by bit, so the board, the flash tools and the installation
// data all compute the same checksums.
#include "wire/module_crc.h"
#include "wire/register_record.h"
#include "wire/requests.h"

#include "board/firmware_protocol.h"
#include "board/target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

TEST(RegisterRecord, DecodesThePcFieldIntoAddressAndFlags) {
    struct row {
        std::uint8_t low, high;
        std::uint16_t pc;
        bool zero, carry;
    };
    const row rows[] = {
        {0x00, 0x00, 0x0000, false, false}, {0x34, 0x12, 0x1234, false, false},
        {0xFF, 0x3F, 0x3FFF, false, false}, {0x10, 0x40, 0x0010, true, false},
        {0x10, 0x80, 0x0010, false, true},  {0xFF, 0xFF, 0x3FFF, true, true},
    };
    for (const row& each : rows) {
        const std::uint8_t bytes[] = {0x00, 0xA1, 0xB2, 0xC3, 0xD4, each.low, each.high, 0xE5};
        const wire::register_record record = wire::decode_registers(bytes);
        SCOPED_TRACE(testing::Message() << std::hex << "field " << int(each.high) << int(each.low));
        EXPECT_EQ(record.pc(), each.pc);
        EXPECT_EQ(record.zero(), each.zero);
        EXPECT_EQ(record.carry(), each.carry);
        EXPECT_EQ(record.pc_field, each.low | (each.high << 8));
        EXPECT_EQ(record.pc_field, wire::make_pc_field(each.pc, each.zero, each.carry));
        EXPECT_EQ(record.a, 0xA1);
        EXPECT_EQ(record.b, 0xB2);
        EXPECT_EQ(record.x, 0xC3);
        EXPECT_EQ(record.dsp, 0xD4);
        EXPECT_EQ(record.psp, 0xE5);
        const auto encoded = wire::encode_registers(record);
        EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), std::begin(bytes)));
    }
}

// The board builds its record with the encoder; the host's one decoder gives back every register, the
// flags apart from PC, for each combination of the flags.
TEST(RegisterRecord, TheBoardsRecordDecodesToTheBoardsRegisters) {
    q8board::Target target;
    bool boot_button = false;
    q8board::FirmwareProtocol protocol(target, boot_button);
    for (int flags = 0; flags < 4; ++flags) {
        q8board::Registers& registers = target.cpu.registers();
        registers.a = 0x11;
        registers.b = 0x22;
        registers.x = 0x33;
        registers.dsp = 0x44;
        registers.psp = 0x55;
        registers.pc = 0x2ABC;
        registers.zero = (flags & 1) != 0;
        registers.carry = (flags & 2) != 0;
        const std::vector<std::uint8_t> reply =
            protocol.answer(std::vector<std::uint8_t>{wire::request::registers, wire::register_form::read});
        ASSERT_EQ(reply.size(), wire::register_record_size);
        const wire::register_record record = wire::decode_registers(reply.data());
        EXPECT_EQ(record.status, wire::reply::ok);
        EXPECT_EQ(record.a, 0x11);
        EXPECT_EQ(record.b, 0x22);
        EXPECT_EQ(record.x, 0x33);
        EXPECT_EQ(record.dsp, 0x44);
        EXPECT_EQ(record.psp, 0x55);
        EXPECT_EQ(record.pc(), 0x2ABC) << "flags " << flags;
        EXPECT_EQ(record.zero(), registers.zero) << "flags " << flags;
        EXPECT_EQ(record.carry(), registers.carry) << "flags " << flags;
    }
}

// The definition: MSB first, one bit at a time, polynomial 0x80010005, start 0, no inversion.
std::uint32_t bitwise_crc(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    for (std::uint8_t byte : bytes) {
        crc ^= std::uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ wire::module_crc_polynomial : crc << 1;
        }
    }
    return crc;
}

constexpr std::uint32_t check_value() {
    constexpr std::string_view text = "123456789";
    std::uint8_t bytes[9]{};
    for (std::size_t index = 0; index < text.size(); ++index) {
        bytes[index] = static_cast<std::uint8_t>(text[index]);
    }
    return wire::module_crc(bytes);
}
static_assert(check_value() == 0x857610E9u, "the module CRC is usable at compile time");

TEST(ModuleCrc, TheTableGivesWhatThePolynomialDefinesBitByBit) {
    std::vector<std::uint8_t> every_byte(256);
    for (int index = 0; index < 256; ++index) {
        every_byte[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(index);
    }
    std::vector<std::uint8_t> erased(4096, 0xFF);
    std::vector<std::uint8_t> mixed;
    std::uint32_t seed = 12345;
    for (int index = 0; index < 1000; ++index) {
        seed = seed * 1103515245u + 12345u;
        mixed.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    for (const auto& bytes : {every_byte, erased, mixed, std::vector<std::uint8_t>{}}) {
        EXPECT_EQ(wire::module_crc(bytes), bitwise_crc(bytes)) << bytes.size() << " bytes";
    }
    // Continued over parts, as the flash tools do page by page.
    const std::span<const std::uint8_t> all(mixed);
    EXPECT_EQ(wire::module_crc(all.subspan(300), wire::module_crc(all.first(300))), bitwise_crc(all));
    EXPECT_EQ(wire::module_crc({}), 0u);
}

} // namespace
