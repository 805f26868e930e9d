/*
 * Keeps define symbols in one map keyed by the case-folded name, storing the spelling first seen.
 * define sets the flag for the given pass and warns on a repeat within that pass. reference adds a
 * name met in IFDEF/IFNDEF with no flags and Referenced origin, which a later define keeps.
 * References into std::unordered_map stay valid across later insertions.
 */
#include "assembler/defines.h"

#include "assembler/diagnostics.h"
#include "assembler/lexer.h"

namespace marlox {

DefineSymbol* DefineSymbols::find(std::string_view name) {
    auto found = symbols_.find(folded(name));
    return found == symbols_.end() ? nullptr : &found->second;
}

DefineSymbol& DefineSymbols::define(std::string_view name, int pass) {
    std::string key = folded(name);
    auto found = symbols_.find(key);
    if (found != symbols_.end()) {
        DefineSymbol& symbol = found->second;
        if (symbol.defined(pass)) {
            diagnostics_.warning("Symbol %s previously defined.\n", symbol.name.c_str());
        } else {
            (pass == 1 ? symbol.definedPass1 : symbol.definedPass2) = true;
        }
        return symbol;
    }
    std::string written(name);
    // A name that is new in pass 2 was never met in pass 1, so it is reported.
    if (pass == 2) {
        diagnostics_.warning("Symbol %s not defined during first assembler pass.\n", written.c_str());
    }
    DefineSymbol& symbol = symbols_[key];
    symbol.name = written;
    symbol.origin = DefineSymbol::Origin::Defined;
    (pass == 1 ? symbol.definedPass1 : symbol.definedPass2) = true;
    return symbol;
}

DefineSymbol& DefineSymbols::reference(std::string_view name, int pass) {
    std::string key = folded(name);
    auto found = symbols_.find(key);
    if (found != symbols_.end()) {
        return found->second;
    }
    std::string written(name);
    if (pass == 2) {
        diagnostics_.warning("Symbol %s not defined during first assembler pass.\n", written.c_str());
    }
    DefineSymbol& symbol = symbols_[key];
    symbol.name = written;
    symbol.origin = DefineSymbol::Origin::Referenced;
    return symbol;
}

} // namespace marlox
