#pragma once
// The code image of pass 2, the location counters and the RAM and ROM usage maps, with the texts built
// from them: the usage maps and checksum of the closing report, and the ROM image and Intel HEX files.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace marlox {

struct Product;

enum class Usage : std::uint8_t { Nonexistent, Free, Used };

class CodeImage {
public:
    static constexpr int kSize = 8192;
    static constexpr int kRamSize = 256;

    CodeImage() { bytes_.fill(0); }

    // Rebuilds both usage maps from a product; earlier used marks are forgotten.
    void buildMaps(const Product& product);
    // Pass-2 start: fill addresses 0 up to and including min(maxPC, ROM size) with the fill byte.
    void fill(int fillByte);

    void store(int byte);                // at PC, then PC + 1
    void storeAt(int address, int byte); // DS and DSU: PC unchanged
    void advance(int count = 1);         // pass 1: PC and maxPC move on
    void raiseMax() {
        if (PC > maxPC) {
            maxPC = PC;
        }
    }
    bool ramExists(long long address) const;
    void allocateRam(int count);

    int byteAt(int address) const { return bytes_[static_cast<std::size_t>(address)]; }
    int checksum() const;
    std::string ramUsageMap(int ramSize) const;
    std::string romUsageMap() const;
    // The bytes that the output files cover: min(maxPC, ROM size).
    int outputSize() const { return maxPC < romSize ? maxPC : romSize; }
    std::string romFileText() const;
    std::string hexFileText(int fillByte) const;

    int PC = 0;
    int maxPC = 0;
    int dataCounter = 0;
    int romSize = 0;
    bool storing = false;
    // While set, the addresses pass 2 stores are collected here for the symbol file's line table.
    bool collectEmitted = false;
    std::vector<int> emitted;

private:
    std::array<std::uint8_t, kSize> bytes_;
    std::array<Usage, kSize> romMap_{};
    std::array<Usage, kRamSize> ramMap_{};
};

} // namespace marlox
