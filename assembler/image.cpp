/*
 * Holds an 8192-byte ROM image, a usage mark for each ROM and RAM address, and the counters PC,
 * maxPC and dataCounter. buildMaps() must run first, because it sets romSize and the Nonexistent
 * marks. In pass 1, advance() moves PC and raises maxPC. In pass 2, fill() pads the image, then
 * store() and storeAt() write bytes and mark them Used while storing is set. The report and the
 * output texts read the bytes and marks afterwards, cut at maxPC or at outputSize().
 */
#include "assembler/image.h"

#include "assembler/products.h"

#include <climits>
#include <cstdio>

namespace marlox {
namespace {

// Only the low 8 bits are printed, so callers can pass an address and its high part shifted down
// (0x1234 gives "34", 0x1234 >> 8 gives "12").
void appendHexByte(std::string& text, int byte) {
    static const char digits[] = "0123456789ABCDEF";
    text.push_back(digits[(byte >> 4) & 0xF]);
    text.push_back(digits[byte & 0xF]);
}

} // namespace

// Every mark is rewritten, so Used marks from an earlier build do not survive. ROM addresses from
// romSize up to kSize become Nonexistent; RAM uses the product's own test.
void CodeImage::buildMaps(const Product& product) {
    romSize = product.romSize;
    for (int address = 0; address < kSize; ++address) {
        romMap_[static_cast<std::size_t>(address)] = address < romSize ? Usage::Free : Usage::Nonexistent;
    }
    for (int address = 0; address < kRamSize; ++address) {
        ramMap_[static_cast<std::size_t>(address)] =
            product.ramAddressExists(address) ? Usage::Free : Usage::Nonexistent;
    }
}

void CodeImage::fill(int fillByte) {
    int last = outputSize();
    // The bound is inclusive: with maxPC 0x100 and romSize 0x2000, addresses 0 to 0x100 are
    // filled, one byte past outputSize().
    for (int address = 0; address <= last && address < kSize; ++address) {
        bytes_[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(fillByte);
    }
}

void CodeImage::store(int byte) {
    // Bytes outside the ROM, or sent while storing is off, are dropped, but PC still moves on so
    // later addresses stay where pass 1 put them.
    if (storing && PC >= 0 && PC < romSize && PC < kSize) {
        bytes_[static_cast<std::size_t>(PC)] = static_cast<std::uint8_t>(byte);
        romMap_[static_cast<std::size_t>(PC)] = Usage::Used;
        if (collectEmitted) {
            emitted.push_back(PC);
        }
    }
    // PC saturates at INT_MAX instead of overflowing.
    if (PC < INT_MAX) {
        ++PC;
    }
}

void CodeImage::storeAt(int address, int byte) {
    if (storing && address >= 0 && address < romSize && address < kSize) {
        bytes_[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(byte);
        romMap_[static_cast<std::size_t>(address)] = Usage::Used;
        if (collectEmitted) {
            emitted.push_back(address);
        }
    }
}

void CodeImage::advance(int count) {
    // Compared as PC > INT_MAX - count so that the test itself cannot overflow; raiseMax() then
    // keeps maxPC at the highest PC reached in pass 1.
    PC = (PC > INT_MAX - count) ? INT_MAX : PC + count;
    raiseMax();
}

bool CodeImage::ramExists(long long address) const {
    return address >= 0 && address < kRamSize &&
           ramMap_[static_cast<std::size_t>(address)] != Usage::Nonexistent;
}

// dataCounter always moves by count, even when some addresses fall outside the map; with
// dataCounter 250 and count 10, only 250 to 255 are marked and the counter becomes 260.
void CodeImage::allocateRam(int count) {
    for (int i = 0; i < count; ++i) {
        int address = dataCounter + i;
        if (address >= 0 && address < kRamSize) {
            ramMap_[static_cast<std::size_t>(address)] = Usage::Used;
        }
    }
    dataCounter += count;
}

// Sums bytes below maxPC, not outputSize(); unsigned wraparound does not matter because only the
// low 16 bits are returned.
int CodeImage::checksum() const {
    unsigned sum = 0;
    for (int address = 0; address < maxPC && address < kSize; ++address) {
        sum += bytes_[static_cast<std::size_t>(address)];
    }
    return static_cast<int>(sum & 0xFFFF);
}

std::string CodeImage::ramUsageMap(int ramSize) const {
    std::string text = "\n *************** RAM USAGE MAP ***************\n\n";
    text += "     |01234567|89ABCDEF|01234567|89ABCDEF|\n";
    int used = 0;
    char buffer[32];
    // Eight rows of 32 addresses, each labelled like "20-3F". X is nonexistent, blank is free, +
    // is used, with a bar after every eight.
    for (int row = 0; row < kRamSize; row += 32) {
        std::snprintf(buffer, sizeof buffer, "%2X-%2X|", row, row + 31);
        text += buffer;
        for (int i = 0; i < 32; ++i) {
            Usage usage = ramMap_[static_cast<std::size_t>(row + i)];
            text.push_back(usage == Usage::Nonexistent ? 'X' : usage == Usage::Free ? ' ' : '+');
            used += usage == Usage::Used;
            if (i % 8 == 7) {
                text.push_back('|');
            }
        }
        text.push_back('\n');
    }
    text += "     -------------------------------------\n";
    std::snprintf(buffer, sizeof buffer, "%d", used);
    text += "     RAM Used = " + std::string(buffer) + "(+)  RAM Available = ";
    // Available is the caller's ramSize minus the Used marks; Nonexistent addresses are not
    // subtracted.
    std::snprintf(buffer, sizeof buffer, "%d", ramSize - used);
    text += std::string(buffer) + "   \n";
    return text;
}

std::string CodeImage::romUsageMap() const {
    std::string text = "\n *************** ROM USAGE MAP ***************\n\n";
    text += "         |01234567|89ABCDEF|01234567|89ABCDEF|\n";
    int used = 0;
    char buffer[96];
    // Sixteen rows of 512 bytes, each shown as 32 blocks of 16 bytes. One Nonexistent address
    // makes a block X; otherwise it is blank, F when all 16 are used, or p.
    for (int row = 0; row < kSize; row += 512) {
        std::snprintf(buffer, sizeof buffer, "%04X-%04X|", row, row + 511);
        text += buffer;
        for (int block = 0; block < 32; ++block) {
            int usedInBlock = 0;
            bool missing = false;
            for (int i = 0; i < 16; ++i) {
                Usage usage = romMap_[static_cast<std::size_t>(row + block * 16 + i)];
                missing |= usage == Usage::Nonexistent;
                usedInBlock += usage == Usage::Used;
            }
            used += usedInBlock;
            text.push_back(missing ? 'X' : usedInBlock == 0 ? ' ' : usedInBlock == 16 ? 'F' : 'p');
            if (block % 8 == 7) {
                text.push_back('|');
            }
        }
        text.push_back('\n');
    }
    text += "         -------------------------------------\n";
    std::snprintf(buffer, sizeof buffer, "         ROM Used = %4d  ROM Available = %4d\n", used,
                  romSize - used);
    text += buffer;
    text += "         F = Full Block\n";
    text += "         p = Partially Full Block\n";
    text += "         X = Unpopulated Block\n";
    return text;
}

// Eight bytes per line, separated by spaces; 10 bytes give one full line, then "XX XX " and a
// final newline added below.
std::string CodeImage::romFileText() const {
    const int size = outputSize();
    std::string text;
    text.reserve(static_cast<std::size_t>(size > 0 ? size : 0) * 3 + 1);
    for (int address = 0; address < size; ++address) {
        appendHexByte(text, bytes_[static_cast<std::size_t>(address)]);
        text.push_back((address + 1) % 8 == 0 ? '\n' : ' ');
    }
    if (size > 0 && size % 8 != 0) {
        text.push_back('\n');
    }
    return text;
}

// Records hold 32 data bytes each: ":20", a 16-bit address, type 00, the data and a checksum.
// Bytes at or past maxPC are padded with fillByte, so an outputSize() of 40 gives records at 0000
// and 0020, the second with 24 fill bytes.
std::string CodeImage::hexFileText(int fillByte) const {
    const int size = outputSize();
    std::string text;
    for (int address = 0; address < size; address += 32) {
        text += ":20";
        appendHexByte(text, address >> 8);
        appendHexByte(text, address);
        text += "00";
        unsigned sum = 0x20 + ((address >> 8) & 0xFF) + (address & 0xFF);
        for (int i = 0; i < 32; ++i) {
            int at = address + i;
            int byte = (at < maxPC && at < kSize) ? bytes_[static_cast<std::size_t>(at)] : (fillByte & 0xFF);
            appendHexByte(text, byte);
            sum += static_cast<unsigned>(byte);
        }
        // The two's complement of the low byte of the sum of count, address bytes and data; a low
        // byte of 0x3C gives 0xC4.
        appendHexByte(text, static_cast<int>((0x100 - (sum & 0xFF)) & 0xFF));
        text.push_back('\n');
    }
    // The end-of-file record.
    text += ":00000001FF\n";
    return text;
}

} // namespace marlox
