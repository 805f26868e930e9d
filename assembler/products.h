#pragma once
// The product table of the Q8 chips: product ID, CPU family, RAM ranges and ROM size of each row.
#include <string_view>
#include <vector>

namespace marlox {

struct RamRange {
    int first;
    int last;
};

struct Product {
    const char* id;
    int familyCode; // 3Fh family A, 40h family B
    std::vector<RamRange> ram;
    int romSize;

    bool familyA() const { return familyCode == 0x3F; }
    bool familyB() const { return familyCode == 0x40; }
    // "ACPU" or "BCPU", the define symbol of the family.
    const char* familySymbol() const { return familyA() ? "ACPU" : "BCPU"; }
    // "A", "B" or "UNKNOWN", as the closing report names the family.
    const char* familyName() const { return familyA() ? "A" : familyB() ? "B" : "UNKNOWN"; }
    bool ramAddressExists(long long address) const;
    int ramSize() const;
};

const std::vector<Product>& productTable();
// The first row whose ID equals the given one, compared case-folded; nothing when none does.
const Product* findProduct(std::string_view id);

} // namespace marlox
