#include "assembler/labels.h"

#include "assembler/diagnostics.h"
#include "assembler/listing.h"

namespace marlox {

Label& LabelTable::insert(LabelList& list, std::string_view name, int pass, std::int32_t location) {
    auto [position, inserted] = list.try_emplace(std::string(name));
    Label& label = position->second;
    label.name = position->first;
    label.value = location;
    label.mark = ' ';
    // A label first met in pass 2 (its pass-1 line lay in a branch not taken) is defined from there on.
    label.definedPass1 = pass == 1;
    label.definedPass2 = pass == 2;
    return label;
}

Label& LabelTable::defineOrFind(std::string_view name, int pass, std::int32_t location) {
    const bool local = !name.empty() && name.front() == '.';
    if (!local) {
        globalSeen_ = true;
        auto found = globalIndex_.find(name);
        if (found != globalIndex_.end()) {
            Label& label = *found->second;
            if (pass == 1) {
                Diagnostics::ForceReport force(diagnostics_);
                diagnostics_.warning("Label '%s' is already defined", label.name.c_str());
            } else {
                label.definedPass2 = label.definedPass1;
            }
            locals_ = &label.locals;
            return label;
        }
        Label& label = insert(globals_, name, pass, location);
        globalIndex_.emplace(label.name, &label);
        locals_ = &label.locals;
        return label;
    }
    if (pass == 1 && !globalSeen_) {
        Diagnostics::ForceReport force(diagnostics_);
        diagnostics_.error("Local labels can not be defined outside of a global label's scope!");
    }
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
    for (const auto& [name, label] : globals_)
        listing.printf("\n %4XH%c %-36s   %4.1d", label.value & 0xFFFF, label.mark, name.c_str(), label.uses);
    listing.write("\n");
}

} // namespace marlox
