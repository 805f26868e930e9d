#pragma once
// The macro processor: definitions stored as body lines of classified pieces, expansion with argument
// substitution and per-invocation local label names, and the spacing rules of buildLine.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace marlox {

class Diagnostics;
struct Session;

enum class PieceKind {
    Other = 0,
    Operator = 1,
    Character = 3,
    Name = 4,
    Label = 5,
    Operation = 8,
    Parameter = 9
};

struct MacroPiece {
    std::string leading;
    std::string text;
    PieceKind kind = PieceKind::Other;
};

struct MacroLine {
    std::vector<MacroPiece> pieces;
    std::string trailing;
};

struct MacroParameter {
    std::string name;
    std::string argument;
};

struct Macro {
    std::string name;
    // The number of the expansion being built, which its local labels carry ("loop#3").
    int invocation = 0;
    // The highest number an expansion of this macro was given in this pass.
    int lastNumber = 0;
    int definitionPass = 1;
    std::unordered_set<std::string> localLabels;
    std::vector<MacroParameter> parameters;
    std::vector<MacroLine> body;
};

class MacroTable {
public:
    // Expansions nest at most this deep; deeper means a macro invokes itself without end.
    static constexpr int kMaxDepth = 64;
    // Expanded lines per pass by default; more means runaway expansion (an 8K image needs far fewer).
    static constexpr long kMaxExpandedLines = 2'000'000;

    explicit MacroTable(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

    Macro* find(std::string_view name);
    Macro& create(std::string_view name);
    void resetInvocations();
    // The number of a new expansion of the macro: above every number that a local label of the same
    // name has carried in this pass, in this macro or another, so that each expansion's labels are its own.
    int numberExpansion(Macro& macro);

    void newMacParam(Macro* macro, std::string_view name);
    void newMacLine(Macro* macro, std::string_view token, PieceKind kind, std::string leading);
    // One expanded source line of a body line.
    std::string buildLine(const MacroLine* line, const Macro* macro);

    int depth = 0;
    long expandedLines = 0;
    long maxExpandedLines = kMaxExpandedLines;

private:
    Diagnostics& diagnostics_;
    // Looked up by the first word of every statement, so without building a string for it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::unique_ptr<Macro>, NameHash, std::equal_to<>> macros_;
    // By local label name: the highest expansion number it has carried in this pass.
    std::unordered_map<std::string, int> labelNumbers_;
};

// The MACRO statement (the keyword already read) and a macro invocation (its name already read).
void defineMacro(Session& session);
void resolveMacro(Session& session, Macro* macro);

} // namespace marlox
