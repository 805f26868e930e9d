#pragma once
// Define symbols (DEFINE, IFDEF/IFNDEF, the -d switch, products and the built-in "true"): names compared
// case-folded, each defined per pass, remembered as defined or first met as a reference.
#include <string>
#include <string_view>
#include <unordered_map>

namespace marlox {

class Diagnostics;

struct DefineSymbol {
    enum class Origin { Defined, Referenced };
    std::string name;
    bool definedPass1 = false;
    bool definedPass2 = false;
    Origin origin = Origin::Defined;

    bool defined(int pass) const { return pass == 1 ? definedPass1 : definedPass2; }
};

class DefineSymbols {
public:
    explicit DefineSymbols(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

    DefineSymbol& define(std::string_view name, int pass);
    DefineSymbol& reference(std::string_view name, int pass);
    DefineSymbol* find(std::string_view name);

private:
    Diagnostics& diagnostics_;
    std::unordered_map<std::string, DefineSymbol> symbols_;
};

} // namespace marlox
