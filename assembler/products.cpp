/*
 * Describes each supported chip as one row of ID, family code, RAM ranges and ROM size, and
 * answers lookups by ID and questions about a row's RAM. The RAM layouts are shared vectors copied
 * into each row. findProduct scans productTable in row order. The rows live in a function-local
 * static, so every pointer it returns stays valid for the rest of the run.
 */
#include "assembler/products.h"

#include "assembler/lexer.h"

namespace marlox {
namespace {

const std::vector<RamRange> kR128 = {{0x00, 0x7F}};
const std::vector<RamRange> kR256 = {{0x00, 0xFF}};
// Two ranges with a gap between them: 80 bytes at 00h to 4Fh and 16 bytes at F0h to FFh, 96 in
// all.
const std::vector<RamRange> kR96 = {{0x00, 0x4F}, {0xF0, 0xFF}};
constexpr int kFamilyA = 0x3F;
constexpr int kFamilyB = 0x40;

} // namespace

// Both bounds are inclusive, so with kR96 the addresses 4Fh and F0h exist, while 50h through EFh
// fall in the gap and yield false.
bool Product::ramAddressExists(long long address) const {
    for (const RamRange& range : ram) {
        if (address >= range.first && address <= range.last) {
            return true;
        }
    }
    return false;
}

// Sums the inclusive length of each range, for example 7Fh - 0 + 1 = 128 for kR128 and 80 + 16 =
// 96 for kR96.
int Product::ramSize() const {
    int size = 0;
    for (const RamRange& range : ram) {
        size += range.last - range.first + 1;
    }
    return size;
}

// Session starts with the front row as its product until another is selected.
const std::vector<Product>& productTable() {
    // Rows 27 and 30 repeat rows 15 and 16; a lookup takes the first matching row.
    static const std::vector<Product> table = {
        {"86801", kFamilyA, kR128, 2048}, {"86802", kFamilyA, kR128, 4096}, {"86803", kFamilyA, kR128, 2048},
        {"86804", kFamilyA, kR128, 4096}, {"86805", kFamilyA, kR128, 2048}, {"86806", kFamilyA, kR128, 4096},
        {"89601", kFamilyB, kR256, 4096}, {"89602", kFamilyB, kR256, 6144}, {"89603", kFamilyB, kR256, 8160},
        {"89604", kFamilyB, kR256, 4096}, {"89605", kFamilyB, kR256, 6144}, {"89606", kFamilyB, kR256, 8160},
        {"89607", kFamilyB, kR256, 6144}, {"89608", kFamilyB, kR256, 8160}, {"89609", kFamilyB, kR256, 8160},
        {"89610", kFamilyB, kR256, 8160}, {"89611", kFamilyB, kR256, 8160}, {"89612", kFamilyB, kR256, 8160},
        {"89613", kFamilyB, kR256, 4096}, {"89614", kFamilyB, kR256, 6144}, {"89615", kFamilyB, kR256, 8160},
        {"89616", kFamilyB, kR256, 4096}, {"89617", kFamilyB, kR256, 6144}, {"89618", kFamilyB, kR256, 8160},
        {"89619", kFamilyB, kR256, 4096}, {"89620", kFamilyB, kR256, 6144}, {"89609", kFamilyB, kR256, 8160},
        {"89621", kFamilyB, kR256, 4096}, {"89622", kFamilyB, kR256, 6144}, {"89610", kFamilyB, kR256, 8160},
        {"89623", kFamilyB, kR256, 8160}, {"89624", kFamilyB, kR256, 8160}, {"89625", kFamilyB, kR256, 8160},
        {"89626", kFamilyB, kR256, 8160}, {"89627", kFamilyB, kR256, 6144}, {"89628", kFamilyB, kR256, 8160},
        {"89629", kFamilyB, kR256, 6144}, {"89630", kFamilyB, kR256, 8160}, {"91301", kFamilyB, kR96, 3040},
        {"91302", kFamilyB, kR96, 3040},
    };
    return table;
}

const Product* findProduct(std::string_view id) {
    for (const Product& product : productTable()) {
        if (equalsFolded(product.id, id)) {
            return &product;
        }
    }
    return nullptr;
}

} // namespace marlox
