// Factory flash image, Module Control Table, module headers and their CRC.
#include "board/flash_store.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "q8/default_modules.h"
#include "wire/requests.h"

namespace q8board {

namespace {

constexpr std::uint16_t empty_id = 0;

// Each row gives the kind, the letter of the header request that reports it ('\0' for boot, so no
// letter finds it), the flash range [start, end), the largest image the range takes, the table row
// index, the row id and the entry address. Row indices are 1 and 3 to 7, so row 2 of the factory
// table stays all zero.
const std::array<ModuleSlot, 6> slots = {{
    {"boot", '\0', 0x00000, 0x04000, 0x04000, 1, 0x5F3B, 0x400},
    {"firmware", wire::module_letter::firmware, 0x04200, 0x11200, 0x0D000, 3, 0x5F3D, 0x4600},
    {"usbcode", wire::module_letter::q8_code, 0x11200, 0x13300, 0x02100, 4, 0x5F6B, 0},
    {"MICRO", wire::module_letter::micro, 0x13300, 0x13C00, 0x00900, 5, 0x5F6C, 0},
    {" NANO", wire::module_letter::nano, 0x13C00, 0x14000, 0x00400, 6, 0x5F6D, 0},
    {" FPGA", wire::module_letter::fpga, 0x14000, 0x3FD00, 0x2BD00, 7, 0x5F6A, 0},
}};
// Rows 0 to 7: row 0 describes the table itself and row 7 is the highest slot index, so the table
// spans 8 × 24 = 192 bytes, from 0x4000 to 0x40BF.
constexpr std::size_t table_entries = 8;

// Row 0 describes the table itself: its CRC covers the other rows. Then every row goes into flash.
void store_module_table(std::vector<ModuleTableEntry>& table, std::span<std::uint8_t> flash) {
    // Rows are serialised exactly as they will sit in flash, so the CRC is taken over the same
    // bytes that land there; with 8 rows that is 7 × 24 = 168 bytes.
    std::vector<std::uint8_t> rows;
    for (std::size_t i = 1; i < table.size(); ++i) {
        auto bytes = table[i].to_bytes();
        rows.insert(rows.end(), bytes.begin(), bytes.end());
    }
    // Row 0's crc is set before the copy loop because row 0 is written too. Changing any other row
    // without calling this again leaves row 0's CRC stale.
    table[0].crc = module_crc(rows);
    for (std::size_t i = 0; i < table.size(); ++i) {
        auto bytes = table[i].to_bytes();
        // Row i lands at module_table_address + i × 24; for example, row 3 lands at 0x4000 + 72 =
        // 0x4048.
        std::copy(bytes.begin(), bytes.end(),
                  flash.begin() + module_table_address + i * module_table_entry_size);
    }
}

// The board ships with the installation's DEFAULT chip modules; each must fit its flash range.
static_assert(q8_installation::default_nano_offset == 0);
// The offsets chain NANO, then MICRO, then FPGA. This is the order in which factory_image and
// install_netlist walk the personality.
static_assert(q8_installation::default_micro_offset == q8_installation::default_nano_size);
static_assert(q8_installation::default_fpga_offset ==
              q8_installation::default_nano_size + q8_installation::default_micro_size);
// These bounds equal the size_limit of the NANO, MICRO and FPGA slots, so a default that outgrows
// its slot fails the build instead of spilling into the next range.
static_assert(q8_installation::default_nano_size <= 0x400);
static_assert(q8_installation::default_micro_size <= 0x900);
static_assert(q8_installation::default_fpga_size <= 0x2BD00);
// The personality holds nothing past the FPGA part, so factory_netlist returns exactly the three
// modules.
static_assert(sizeof q8_installation::default_personality ==
              q8_installation::default_fpga_offset + q8_installation::default_fpga_size);

// Writes the value big-endian: 0x00011200 becomes the bytes 00 01 12 00, matching the row format.
void put32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// This is the inverse of put32. Each byte is widened before shifting, so in[0] << 24 stays in
// unsigned 32-bit arithmetic.
std::uint32_t get32(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

// Deterministic filler for the factory bodies, so every board built is byte-identical.
std::vector<std::uint8_t> pattern(std::size_t length, std::uint32_t seed) {
    std::vector<std::uint8_t> out(length);
    // Each byte takes one linear congruential step and keeps the top eight bits of the state. The
    // same seed always yields the same bytes.
    std::uint32_t state = seed;
    for (auto& byte : out) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

// Fills exactly width bytes at offset, cutting longer text and padding shorter text with spaces,
// so every field keeps its place. For example, "FW" in a 6-byte field becomes "FW    ".
void copy_field(ModuleHeader& header, std::size_t offset, std::size_t width, std::string_view text) {
    for (std::size_t i = 0; i < width; ++i) {
        header[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    }
}

// Accepts printable ASCII from 0x20 to 0x7E; module_header_valid demands this of bytes 0 to 62.
bool printable(std::uint8_t c) {
    return c >= 0x20 && c < 0x7F;
}
bool hex_digit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The byte sum is kept to its low 16 bits and becomes the four hex digits at header bytes 37 to
// 40. For example, 0x300 bytes of 0xFF sum to 0x2FD00, which gives 0xFD00.
std::uint16_t sum16(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (auto b : bytes) {
        sum += b;
    }
    return static_cast<std::uint16_t>(sum);
}

const std::vector<std::uint8_t>& factory_image() {
    // The image is built once, on the first call, and shared by every FlashStore, each of which
    // copies it. Unprogrammed flash reads 0xFF.
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> flash(flash_size, 0xFF);
        std::vector<ModuleTableEntry> table(table_entries);
        // Copies a module to its slot's start and fills its table row. The CRC covers the whole
        // slot range, including the 0xFF bytes past the data, so the erased tail counts too.
        auto program = [&](const ModuleSlot& slot, std::span<const std::uint8_t> data, std::uint8_t major,
                           std::uint8_t minor) {
            std::copy(data.begin(), data.end(), flash.begin() + slot.start);
            ModuleTableEntry& row = table[slot.table_index];
            row = {slot.id, major, minor, slot.start, slot.end - 1, slot.entry, 0, 0};
            row.crc = module_crc(std::span(flash).subspan(slot.start, slot.end - slot.start));
        };
        // Boot, firmware and Q8 code get generated bodies with distinct seeds; only the netlist
        // parts come from installation data.
        program(slots[0], pattern(0x800, 11), 1, 0);
        program(slots[1], pattern(0x2000, 12), 1, 2);
        program(slots[2], pattern(0x800, 13), 1, 1);
        std::vector<std::uint8_t> netlist = factory_netlist();
        std::size_t offset = 0;
        // Each part's length is its 64 header bytes plus the decimal length in its own header, and
        // the next part begins right after it.
        for (const ModuleSlot* slot : {&slots[4], &slots[3], &slots[5]}) {
            std::span<const std::uint8_t> header(netlist.data() + offset, module_header_size);
            std::size_t length = module_header_size + module_header_body_length(header);
            program(*slot, std::span(netlist).subspan(offset, length), 1, 0);
            offset += length;
        }
        // Row 0 gets id 0, version 1.0 and the range 0x4000 to 0x40BF for 8 rows;
        // store_module_table fills in its CRC.
        table[0] = {
            0,
            1,
            0,
            module_table_address,
            static_cast<std::uint32_t>(module_table_address + table_entries * module_table_entry_size - 1),
            0,
            0,
            0};
        store_module_table(table, flash);
        return flash;
    }();
    return image;
}

} // namespace

// The field order fixes the 24-byte layout: id at bytes 0-1, major at 2, minor at 3, then start,
// end, entry, crc and extra as big-endian words at 4, 8, 12, 16 and 20.
std::array<std::uint8_t, module_table_entry_size> ModuleTableEntry::to_bytes() const {
    std::array<std::uint8_t, module_table_entry_size> out{};
    out[0] = static_cast<std::uint8_t>(id >> 8);
    out[1] = static_cast<std::uint8_t>(id);
    out[2] = major;
    out[3] = minor;
    put32(&out[4], start);
    put32(&out[8], end);
    put32(&out[12], entry);
    put32(&out[16], crc);
    put32(&out[20], extra);
    return out;
}

ModuleTableEntry ModuleTableEntry::from_bytes(std::span<const std::uint8_t> in) {
    ModuleTableEntry e;
    // A span shorter than a row yields an all-default entry whose start of 0 fails module_table's
    // start check.
    if (in.size() < module_table_entry_size) {
        return e;
    }
    e.id = static_cast<std::uint16_t>((in[0] << 8) | in[1]);
    e.major = in[2];
    e.minor = in[3];
    e.start = get32(&in[4]);
    e.end = get32(&in[8]);
    e.entry = get32(&in[12]);
    e.crc = get32(&in[16]);
    e.extra = get32(&in[20]);
    return e;
}

std::span<const ModuleSlot> module_slots() {
    return slots;
}

// The letter '\0' never matches, so the boot slot cannot be found by letter.
const ModuleSlot* module_slot_for_letter(char letter) {
    for (const auto& slot : slots) {
        if (slot.header_letter == letter && letter != '\0') {
            return &slot;
        }
    }
    return nullptr;
}

ModuleHeader make_module_header(std::string_view name, std::string_view first_field,
                                std::string_view second_field, std::uint8_t major, std::uint8_t minor,
                                std::span<const std::uint8_t> body, std::string_view free_text) {
    // The header layout is: bytes 0-6 magic, 7-11 name, 12-17 second_field, 18-23 first_field,
    // 24-28 version, 29-36 body length, 37-40 body sum, 41-62 free text, and 63 the balancing
    // byte.
    ModuleHeader header{};
    char text[16];
    copy_field(header, 0, 7, "Tarvane");
    copy_field(header, 7, 5, name);
    copy_field(header, 12, 6, second_field);
    copy_field(header, 18, 6, first_field);
    // For example, major 1 and minor 2 give "01.02", exactly the five bytes of the field.
    std::snprintf(text, sizeof text, "%02X.%02X", major, minor);
    copy_field(header, 24, 5, text);
    // The length is reduced modulo 10^8 so it always fits eight decimal digits; 1024 bytes gives
    // "00001024".
    std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(body.size() % 100000000u));
    copy_field(header, 29, 8, text);
    std::snprintf(text, sizeof text, "%04X", sum16(body));
    copy_field(header, 37, 4, text);
    copy_field(header, 41, 22, free_text);
    // Byte 63 is the negated low byte of the other 63 bytes' sum, so all 64 sum to 0 modulo 256.
    // For example, a sum ending in 0x34 gives 0xCC.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 63; ++i) {
        sum += header[i];
    }
    header[63] = static_cast<std::uint8_t>(-sum);
    return header;
}

bool module_header_valid(std::span<const std::uint8_t> header) {
    if (header.size() != module_header_size) {
        return false;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < module_header_size; ++i) {
        // Byte 63 is exempt from the printable rule, since as the balancing byte it may take any
        // value.
        if (i < 63 && !printable(header[i])) {
            return false;
        }
        if (i >= 29 && i <= 36 && !(header[i] >= '0' && header[i] <= '9')) {
            return false;
        }
        if (i >= 37 && i <= 40 && !hex_digit(header[i])) {
            return false;
        }
        sum += header[i];
    }
    // Only the low byte of the sum counts, matching the negation that make_module_header writes
    // into byte 63.
    return (sum & 0xFF) == 0 && std::equal(header.begin(), header.begin() + 7, "Tarvane");
}

std::uint32_t module_header_body_length(std::span<const std::uint8_t> header) {
    std::uint32_t length = 0;
    // Reads the eight digits at bytes 29-36 with no digit check of its own; install_netlist
    // validates a header before calling this.
    for (std::size_t i = 29; i <= 36 && i < header.size(); ++i) {
        length = length * 10 + static_cast<std::uint32_t>(header[i] - '0');
    }
    return length;
}

std::vector<std::uint8_t> factory_netlist() {
    using namespace q8_installation;
    return {std::begin(default_personality), std::end(default_personality)};
}

// Each store starts from its own copy of the shared factory image.
FlashStore::FlashStore() : bytes_(factory_image()) {}

std::vector<ModuleTableEntry> FlashStore::module_table() const {
    auto first = ModuleTableEntry::from_bytes(
        std::span(bytes_).subspan(module_table_address, module_table_entry_size));
    std::vector<ModuleTableEntry> table;
    // Row 0 must start at the table address and must not end before it starts. Anything else reads
    // as no table and gives an empty vector.
    if (first.end < first.start || first.start != module_table_address) {
        return table;
    }
    // For example, 0x4000 to 0x40BF is 192 bytes, which is 8 rows. The min keeps the read inside
    // flash if row 0 claims more.
    std::size_t count = (first.end - first.start + 1) / module_table_entry_size;
    count = std::min<std::size_t>(count, (flash_size - module_table_address) / module_table_entry_size);
    for (std::size_t i = 0; i < count; ++i) {
        table.push_back(ModuleTableEntry::from_bytes(std::span(bytes_).subspan(
            module_table_address + i * module_table_entry_size, module_table_entry_size)));
    }
    return table;
}

void FlashStore::write_module_table(const std::vector<ModuleTableEntry>& entries) {
    std::vector<ModuleTableEntry> table = entries;
    if (table.empty()) {
        return;
    }
    // Row 0's range is forced to match the row count, so module_table reads back exactly these
    // rows; store_module_table recomputes the CRC.
    table[0].start = module_table_address;
    table[0].end =
        static_cast<std::uint32_t>(module_table_address + table.size() * module_table_entry_size - 1);
    store_module_table(table, bytes_);
}

std::optional<ModuleHeader> FlashStore::header(char letter) const {
    const ModuleSlot* slot = module_slot_for_letter(letter);
    if (slot == nullptr) {
        return std::nullopt;
    }
    auto table = module_table();
    // The row at the slot's index must carry the slot's id; a short table or a foreign id means
    // the module is absent.
    if (slot->table_index >= table.size() || table[slot->table_index].id != slot->id) {
        return std::nullopt;
    }
    const ModuleTableEntry& row = table[slot->table_index];
    namespace letters = wire::module_letter;
    // Netlist modules begin with their own stored header, which must pass the same checks as an
    // installed one.
    if (letter == letters::nano || letter == letters::micro || letter == letters::fpga) {
        ModuleHeader header{};
        std::copy_n(bytes_.begin() + slot->start, module_header_size, header.begin());
        if (!module_header_valid(header)) {
            return std::nullopt;
        }
        return header;
    }
    // Firmware and Q8 code are S-record modules without a header of their own.
    std::span<const std::uint8_t> range(bytes_.data() + row.start, row.end - row.start + 1);
    // The made-up header takes its length and body sum from the row's inclusive range and its
    // version from the row.
    return make_module_header(letter == letters::firmware ? "FIRMW" : "USBQ8", "Q8EMU",
                              letter == letters::firmware ? "FW" : "Q8CODE", row.major, row.minor, range,
                              "simulated board");
}

void FlashStore::program_slot(const ModuleSlot& slot, std::span<const std::uint8_t> image, std::uint8_t major,
                              std::uint8_t minor, std::vector<ModuleTableEntry>& table) {
    // The whole slot is erased to 0xFF first, so a shorter new image leaves nothing of the old
    // one, and the CRC below covers the image plus the erased tail.
    std::fill(bytes_.begin() + slot.start, bytes_.begin() + slot.end, 0xFF);
    std::copy(image.begin(), image.end(), bytes_.begin() + slot.start);
    // The table grows when the slot's row index lies past its end, for example after module_table
    // returned an empty vector.
    if (table.size() <= slot.table_index) {
        table.resize(slot.table_index + 1);
    }
    table[slot.table_index] = {slot.id, major, minor, slot.start, slot.end - 1, slot.entry, 0, 0};
    table[slot.table_index].crc = module_crc(std::span(bytes_).subspan(slot.start, slot.end - slot.start));
}

std::string FlashStore::install_netlist(std::span<const std::uint8_t> personality) {
    struct Part {
        const ModuleSlot* slot;
        std::span<const std::uint8_t> image;
        std::uint8_t major, minor;
    };
    std::vector<Part> parts;
    std::size_t offset = 0;
    // All checks for the three parts run before any byte is written, so an error return leaves
    // both flash and table as they were.
    for (const ModuleSlot* slot : {&slots[4], &slots[3], &slots[5]}) {
        // The offset never passes the size, since each earlier part's length was checked against
        // what remained, so this subtraction cannot wrap.
        if (personality.size() - offset < module_header_size) {
            return "the netlist ends before the " + std::string(slot->kind) + " header";
        }
        auto header = personality.subspan(offset, module_header_size);
        if (!module_header_valid(header)) {
            return "the " + std::string(slot->kind) + " header is not valid";
        }
        // The five-byte name field at 7-11 must equal the slot kind, including the leading space
        // of " NANO", so parts out of order are refused.
        if (!std::equal(slot->kind.begin(), slot->kind.end(), header.begin() + 7)) {
            return "expected the part " + std::string(slot->kind) + " in that place";
        }
        std::size_t length = module_header_size + module_header_body_length(header);
        if (length > personality.size() - offset) {
            return "the " + std::string(slot->kind) + " body is cut short";
        }
        if (length > slot->size_limit) {
            return "the " + std::string(slot->kind) + " part does not fit its flash range";
        }
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "%04X",
                      sum16(personality.subspan(offset + module_header_size, length - module_header_size)));
        for (int i = 0; i < 4; ++i) {
            // Clearing bit 0x20 makes the hex comparison ignore case: 'a' and 'A' both become
            // 0x41, while digits map to 0x10-0x19 on both sides.
            if ((header[37 + i] & ~0x20) != (checksum[i] & ~0x20)) {
                return "the " + std::string(slot->kind) + " body does not match its header's checksum";
            }
        }
        auto digit = [](std::uint8_t c) {
            // The version bytes are hex, with byte 26 the dot; "01.02" gives major 1 and minor 2.
            return c <= '9' ? c - '0' : (c | 0x20) >= 'a' ? (c | 0x20) - 'a' + 10 : 0;
        };
        auto major = static_cast<std::uint8_t>(digit(header[24]) * 16 + digit(header[25]));
        auto minor = static_cast<std::uint8_t>(digit(header[27]) * 16 + digit(header[28]));
        parts.push_back({slot, personality.subspan(offset, length), major, minor});
        offset += length;
    }
    // Rows of other modules are kept as read. Only the three netlist rows are rewritten before the
    // table goes back with a fresh CRC.
    auto table = module_table();
    for (const Part& part : parts) {
        program_slot(*part.slot, part.image, part.major, part.minor, table);
    }
    write_module_table(table);
    return {};
}

} // namespace q8board
