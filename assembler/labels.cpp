/*
 * Keeps the assembler's labels across both passes. defineOrFind sends each definition through
 * place, which picks the global list or the current local scope and reports repeats. It then
 * records pass-1 locations so that pass 2 can compare each definition against them. Meeting a
 * global label points locals_ at that label's own local list, so later ".name" labels belong to
 * it, and lookUp resolves names by the same scope rule. startPass must run before each pass to
 * return the scope to the orphan list.
 */
#include "assembler/labels.h"

#include "assembler/diagnostics.h"
#include "assembler/listing.h"

#include <algorithm>
#include <charconv>

namespace marlox {

Label& LabelTable::insert(LabelList& list, std::string_view name, int pass, std::int32_t location) {
    // Callers reach insert only for a name not yet in the list; the fields below are then filled
    // in from scratch.
    auto [position, inserted] = list.try_emplace(std::string(name));
    Label& label = position->second;
    // The name is taken from the map key, whose node std::map never moves, so views and pointers
    // to it stay valid.
    label.name = position->first;
    label.value = location;
    label.mark = ' ';
    // A label first met in pass 2 (its pass-1 line lay in a branch not taken) is defined from there on.
    label.definedPass1 = pass == 1;
    // Exactly one of the two flags is set, by the pass that created the label.
    label.definedPass2 = pass == 2;
    return label;
}

Label& LabelTable::defineOrFind(std::string_view name, int pass, std::int32_t location) {
    Label& label = place(name, pass, location);
    // Code that pass 2 assembles differently from pass 1 (an IF on a label defined further down) moves
    // what follows; every reference above the label then used its pass-1 address.
    if (pass == 1) {
        // Example: definitions at 0010h, 0020h and 0030h in pass 1 give firstPass1Location 0010h
        // and laterPass1Locations {0020h, 0030h}; the second pass-2 definition (index 1) is then
        // compared with 0020h.
        if (label.pass1Definitions++ == 0) {
            label.firstPass1Location = location;
        } else {
            label.laterPass1Locations.push_back(location);
        }
    } else if (label.pass2Definitions < label.pass1Definitions) {
        const std::size_t index = label.pass2Definitions++;
        const std::int32_t before =
            index == 0 ? label.firstPass1Location : label.laterPass1Locations[index - 1];
        // A label marked '=' is never reported, whatever its location.
        if (before != location && label.mark != '=') {
            diagnostics_.error("Phase error: label '%s' is at %04Xh, but was at %04Xh in pass 1.",
                               label.name.c_str(), static_cast<unsigned>(location),
                               static_cast<unsigned>(before));
        }
    }
    return label;
}

Label& LabelTable::place(std::string_view name, int pass, std::int32_t location) {
    // A leading '.' marks a local name; an empty name counts as global.
    const bool local = !name.empty() && name.front() == '.';
    if (!local) {
        // Set before the lookup, so a repeated global also opens a scope.
        globalSeen_ = true;
        auto found = globalIndex_.find(name);
        if (found != globalIndex_.end()) {
            Label& label = *found->second;
            // A repeat is warned about only in pass 1 (forced out); in pass 2 the pass-2 flag is
            // made to match pass 1.
            if (pass == 1) {
                Diagnostics::ForceReport force(diagnostics_);
                diagnostics_.warning("Label '%s' is already defined", label.name.c_str());
            } else {
                label.definedPass2 = label.definedPass1;
            }
            // Re-entering a known global brings its earlier locals back into view.
            locals_ = &label.locals;
            return label;
        }
        Label& label = insert(globals_, name, pass, location);
        // The index key is a view of label.name inside the map node, valid as long as the label
        // exists.
        globalIndex_.emplace(label.name, &label);
        locals_ = &label.locals;
        return label;
    }
    // The local is still stored, in orphans_, after the error.
    if (pass == 1 && !globalSeen_) {
        Diagnostics::ForceReport force(diagnostics_);
        diagnostics_.error("Local labels can not be defined outside of a global label's scope!");
    }
    // Only the current scope is searched, so the same local name under two globals gives two
    // separate labels.
    auto found = locals_->find(name);
    if (found != locals_->end()) {
        Label& label = found->second;
        if (pass == 1) {
            Diagnostics::ForceReport force(diagnostics_);
            diagnostics_.warning("Local '%s' is already defined", label.name.c_str());
        } else {
            label.definedPass2 = label.definedPass1;
        }
        return label;
    }
    return insert(*locals_, name, pass, location);
}

Label* LabelTable::lookUp(std::string_view name) {
    // A local name is searched in the current scope only; a name absent from its list yields
    // nullptr.
    if (!name.empty() && name.front() == '.') {
        auto found = locals_->find(name);
        return found == locals_->end() ? nullptr : &found->second;
    }
    auto found = globalIndex_.find(name);
    return found == globalIndex_.end() ? nullptr : found->second;
}

void LabelTable::startPass() {
    locals_ = &orphans_;
    globalSeen_ = false;
}

void LabelTable::writeReferenceTable(Listing& listing) const {
    listing.write("\n ************ SYMBOLIC REFERENCE TABLE ************\n");
    listing.write("\n Value  Label                                # Uses");
    listing.write("\n -----  ------------------------------------ ------");
    // One row per global label, as "\n %4XH%c %-36s   %4.1d" would print it, formatted by hand: a long
    // source defines tens of thousands of labels.
    std::string row;
    for (const auto& [name, label] : globals_) {
        row.assign("\n ");
        char digits[16];
        int count = 0;
        // Masked to 16 bits, so at most four hex digits; they are produced lowest first and pushed
        // back in reverse. Example: 01A3h gives digits "3A1", one pad blank, then " 1A3H".
        unsigned value = static_cast<unsigned>(label.value & 0xFFFF);
        do {
            digits[count++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        row.append(static_cast<std::size_t>(std::max(0, 4 - count)), ' ');
        while (count > 0) {
            row.push_back(digits[--count]);
        }
        row.push_back('H');
        row.push_back(label.mark);
        row.push_back(' ');
        // Built from c_str so the name stops at a NUL byte, as "%s" would.
        std::string_view shown(name.c_str());
        row.append(shown);
        // Names of 36 characters or more are written whole, not cut.
        row.append(shown.size() < 36 ? 36 - shown.size() : 0, ' ');
        row.append("   ");
        // The uses count goes right-aligned in four columns, reusing the digits buffer; 0 prints
        // as "   0", matching "%4.1d".
        auto [end, status] = std::to_chars(digits, digits + sizeof digits, label.uses);
        const std::size_t length = static_cast<std::size_t>(end - digits);
        row.append(length < 4 ? 4 - length : 0, ' ');
        row.append(digits, length);
        listing.write(row);
    }
    listing.write("\n");
}

} // namespace marlox
