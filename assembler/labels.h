#pragma once
// The label table: global labels in byte order of their names, each holding the local (".name") labels
// of its scope, defined in pass 1 and found again in pass 2; and the symbolic reference table.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace marlox {

class Diagnostics;
class Listing;

struct Label;
using LabelList = std::map<std::string, Label, std::less<>>;

struct Label {
    std::string name;
    std::int32_t value = 0;
    char mark = ' ';
    bool definedPass1 = false;
    bool definedPass2 = false;
    int uses = 0;
    LabelList locals;
    // Where each definition of the label stood in pass 1 (the first kept inline: most labels have one),
    // and how many definitions each pass has met so far.
    std::int32_t firstPass1Location = 0;
    std::vector<std::int32_t> laterPass1Locations;
    std::size_t pass1Definitions = 0;
    std::size_t pass2Definitions = 0;

    bool defined(int pass) const { return pass == 1 ? definedPass1 : definedPass2; }
    void setDefined(int pass, bool state) { (pass == 1 ? definedPass1 : definedPass2) = state; }
};

class LabelTable {
public:
    explicit LabelTable(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

    // The label of a source line: defined in pass 1, found again in pass 2, where a definition that
    // stands at another location than in pass 1 is reported as a phase error.
    Label& defineOrFind(std::string_view name, int pass, std::int32_t location);
    Label* lookUp(std::string_view name);
    // Pass 2 starts outside any scope again.
    void startPass();
    void writeReferenceTable(Listing& listing) const;

    const LabelList& globals() const { return globals_; }

private:
    Label& place(std::string_view name, int pass, std::int32_t location);
    Label& insert(LabelList& list, std::string_view name, int pass, std::int32_t location);

    Diagnostics& diagnostics_;
    LabelList globals_;
    // Lookups go through a hash index; the ordered list gives the reference table its order.
    std::unordered_map<std::string_view, Label*> globalIndex_;
    // Local labels met before any global label keep a scope of their own.
    LabelList orphans_;
    LabelList* locals_ = &orphans_;
    bool globalSeen_ = false;
};

} // namespace marlox
