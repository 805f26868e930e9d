// Header-plus-body modules and netlist files built in the test.
#include "formats/module_file.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cldb;

namespace {

// Byte i is seed*31 + i*7, kept to 8 bits; seed 1 starts 31, 38, 45. Different seeds give
// different bodies, so netlist parts can be told apart.
std::vector<std::uint8_t> body_of(std::size_t length, unsigned seed = 1) {
    std::vector<std::uint8_t> body(length);
    for (std::size_t i = 0; i < length; ++i)
        body[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return body;
}

// A composed header followed by the body. The tests below treat the header as 64 bytes: 300 body
// bytes give a 364-byte module.
std::string module_bytes(const std::string& name, const std::vector<std::uint8_t>& body,
                         std::uint8_t major = 1, std::uint8_t minor = 10) {
    const cldb::MBinHeader::bytes_type header =
        cldb::MBinHeader::compose(name, "Q8EMU", "NETLST", major, minor, body);
    std::string bytes(header.begin(), header.end());
    return bytes + std::string(body.begin(), body.end());
}

// Changes header byte `at` and keeps the 64-byte sum at zero.
void patch_header(std::string& bytes, std::size_t at, char value) {
    // The header bytes must sum to zero. Raising byte `at` by (value - old) is balanced by
    // lowering byte 63 by the same amount. For example, '0' (0x30) becoming 'A' (0x41) takes 0x11
    // off byte 63. `at` must not be 63 itself.
    bytes[63] = static_cast<char>(bytes[63] + bytes[at] - value);
    bytes[at] = value;
}

// The result of load() is dropped; callers look at is_valid() and error() instead.
MBinModule load(const std::string& bytes) {
    std::istringstream stream(bytes);
    MBinModule module;
    module.load(stream);
    return module;
}

} // namespace

// Addresses start at the header's first byte, so start is 0 and end is 64 + 300 = 364. The version
// comes from compose's major 1 and minor 10.
TEST(MBinModule, ValidModuleReadsBackHeaderBodyAndFill) {
    const std::vector<std::uint8_t> body = body_of(300);
    const std::string bytes = module_bytes("MICRO", body);
    const MBinModule module = load(bytes);
    ASSERT_TRUE(module.is_valid()) << module.error();
    EXPECT_EQ(module.major_version(), 1); // version text "01.0A"
    EXPECT_EQ(module.minor_version(), 10);
    EXPECT_EQ(module.header().version_text(), "01.0A");
    EXPECT_EQ(module.start_address(), 0u);
    EXPECT_EQ(module.end_address(), 364u);
    EXPECT_EQ(module.size(), 364u);

    // One buffer reused for all three reads below.
    std::vector<std::uint8_t> out(10);
    module.read(60, out.size(), out.data()); // the last header bytes and the first body bytes
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes.substr(60, 10));
    module.read(360, out.size(), out.data()); // past the image: 0xFF
    // Address 360 is body byte 360 - 64 = 296, so the last four body bytes come first, then six
    // fill bytes.
    const std::vector<std::uint8_t> tail = {body[296], body[297], body[298], body[299], 0xFF,
                                            0xFF,      0xFF,      0xFF,      0xFF,      0xFF};
    EXPECT_EQ(out, tail);
    // A read far beyond the image gives only fill bytes.
    module.read(0xFFFFFFF0u, out.size(), out.data());
    EXPECT_EQ(out, std::vector<std::uint8_t>(10, 0xFF));
}

TEST(MBinModule, InvalidFiles) {
    // Sums to 0x1A2B, so the checksum field can be written in mixed case.
    std::vector<std::uint8_t> body_1a2b(26, 0xFF);
    // 26 bytes of 0xFF add to 6630 = 0x19E6, and 0x45 more gives 0x1A2B.
    body_1a2b.push_back(0x45);
    std::string mixed_case = module_bytes(" FPGA", body_1a2b);
    // The checksum field sits at bytes 37 to 40. Byte 38 is turned to lower-case 'a' with the
    // header sum kept, and the module must still load.
    patch_header(mixed_case, 38, 'a');
    ASSERT_EQ(mixed_case.substr(37, 4), "1a2B");
    EXPECT_TRUE(load(mixed_case).is_valid()) << load(mixed_case).error();

    const std::string good = module_bytes(" NANO", body_of(100));
    std::string header_sum_one = good;
    // Only byte 63 changes, with nothing to balance it, so the header no longer sums to zero.
    header_sum_one[63] = static_cast<char>(header_sum_one[63] + 1);
    std::string length_not_decimal = good;
    patch_header(length_not_decimal, 33, 'A'); // "00001A00"-style length field
    std::string wrong_magic = good;
    // Byte 0 changed with the sum kept, so only the header's fixed opening is wrong.
    patch_header(wrong_magic, 0, 't');
    std::string body_changed = good;
    // A body byte changes while the header's body checksum stays, so only the body check can catch
    // it.
    body_changed[64 + 10] = static_cast<char>(body_changed[64 + 10] + 1);
    // A body cut short before bytes that add nothing to the sum still fails: its length is wrong.
    std::vector<std::uint8_t> zero_tail = body_of(50);
    // Bytes 50 to 79 are zero. Cutting the file at 60 body bytes drops 20 zero bytes that change
    // no sum, so the failure must come from the announced length of 80.
    zero_tail.resize(80, 0);
    const std::string zero_tail_cut = module_bytes(" NANO", zero_tail).substr(0, 64 + 60);
    // A header that announces 99,999,999 bytes over a file of 10.
    std::string huge = module_bytes(" NANO", body_of(10));
    // Bytes 29 to 36 hold the 8-digit decimal length; all set to '9', with the header sum kept, so
    // the header itself stays valid.
    for (std::size_t i = 29; i < 37; ++i)
        patch_header(huge, i, '9');

    // Each truncated or damaged input is paired with a substring its error must contain.
    const std::pair<std::string, std::string> cases[] = {
        {"", "header is missing"},
        {good.substr(0, 63), "header is missing"},
        {header_sum_one, "header is missing or not valid"},
        {length_not_decimal, "not valid"},
        {wrong_magic, "not valid"},
        {good.substr(0, good.size() - 1), "ends after 99 of the 100 body bytes"},
        {zero_tail_cut, "ends after 60 of the 80"},
        {body_changed, "checksum"},
        {huge, "ends after 10 of the 99999999"},
    };
    for (const auto& [bytes, reason] : cases) {
        const MBinModule module = load(bytes);
        EXPECT_FALSE(module.is_valid()) << reason;
        EXPECT_NE(module.error().find(reason), std::string::npos) << module.error();
    }
    // The announced 99,999,999 bytes must not be reserved: the image holds no more than the 74
    // bytes the file has.
    EXPECT_LE(load(huge).image().size(), 64u + 10u);
}

// The first load consumes exactly one 564-byte module and leaves "garbage" in the stream. The
// second load fails on it and drops the earlier image, so the end address falls to 0.
TEST(MBinModule, LoadDiscardsThePreviousImage) {
    std::istringstream stream(module_bytes("MICRO", body_of(500)) + "garbage");
    MBinModule module;
    ASSERT_TRUE(module.load(stream));
    EXPECT_EQ(module.end_address(), 564u);
    EXPECT_FALSE(module.load(stream));
    EXPECT_EQ(module.end_address(), 0u);
    EXPECT_FALSE(module.is_valid());
}

// Three modules back to back in the order " NANO", "MICRO", " FPGA" make a valid netlist. Each
// part keeps its own header, body and version.
TEST(Netlist, ThreePartsInOrder) {
    const std::string nano = module_bytes(" NANO", body_of(768, 1));
    const std::string micro = module_bytes("MICRO", body_of(1792, 2));
    const std::string fpga = module_bytes(" FPGA", body_of(9000, 3), 2, 5);
    std::istringstream good(nano + micro + fpga);
    const netlist_file netlist = load_netlist(good);
    ASSERT_TRUE(netlist.valid) << netlist.error;
    EXPECT_EQ(netlist.parts[0].size(), 64u + 768);
    EXPECT_EQ(netlist.parts[1].size(), 64u + 1792);
    EXPECT_EQ(netlist.parts[2].size(), 64u + 9000);
    EXPECT_EQ(netlist.parts[2].major_version(), 2);
    EXPECT_EQ(netlist.parts[2].minor_version(), 5);
    std::vector<std::uint8_t> first(4);
    // Address 64 is the first body byte of the second part.
    netlist.parts[1].read(64, 4, first.data());
    EXPECT_EQ(first, std::vector<std::uint8_t>(body_of(4, 2)));

    std::string damaged_micro = micro;
    // Byte 100 lies in the body, past the 64-byte header. Flipping its low bit breaks the body
    // checksum.
    damaged_micro[100] = static_cast<char>(damaged_micro[100] ^ 1);
    // Wrong order, a damaged body, a missing third part, a third part one byte short, and a name
    // with the blank on the wrong side. Parts are numbered from 1 in messages, from 0 in the parts
    // vector.
    const std::pair<std::string, std::string> bad[] = {
        {micro + nano + fpga, "part 1 is named \"MICRO\", not \" NANO\""},
        {nano + damaged_micro + fpga, "part 2 (\"MICRO\"): the body checksum"},
        {nano + micro, "part 3 (\" FPGA\"): the 64-byte module header is missing"},
        {nano + micro + fpga.substr(0, fpga.size() - 1), "part 3"},
        {nano + micro + module_bytes("FPGA ", body_of(10)), "part 3 is named \"FPGA \""},
    };
    for (const auto& [bytes, reason] : bad) {
        std::istringstream stream(bytes);
        const netlist_file file = load_netlist(stream);
        EXPECT_FALSE(file.valid);
        EXPECT_NE(file.error.find(reason), std::string::npos) << file.error;
    }
}
