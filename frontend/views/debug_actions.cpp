#include "frontend/views/debug_actions.h"

#include "engine/memory_map.h"
#include "frontend/emulatormodel.h"
#include "frontend/views/debug_session.h"

namespace nimbrel {

bool breakpoint_set(emulatormodel& model, std::uint32_t address) {
    return model.breakpoints().addresses().count(address) != 0;
}

void toggle_breakpoint(emulatormodel& model, debug_session& session, std::uint32_t address) {
    if (breakpoint_set(model, address)) {
        model.clear_breakpoint(address);
    } else if (session.is_disabled(address)) {
        session.remove_disabled(address);
    } else {
        model.set_breakpoint(address);
    }
}

void set_breakpoint(emulatormodel& model, debug_session& session, std::uint32_t address) {
    if (!breakpoint_set(model, address)) {
        model.set_breakpoint(address);
    }
    session.remove_disabled(address);
}

void clear_breakpoint(emulatormodel& model, debug_session& session, std::uint32_t address) {
    if (breakpoint_set(model, address)) {
        model.clear_breakpoint(address);
    }
    session.remove_disabled(address);
}

void disable_breakpoint(emulatormodel& model, debug_session& session, std::uint32_t address) {
    if (breakpoint_set(model, address)) {
        model.clear_breakpoint(address);
    }
    session.add_disabled(address);
}

std::optional<std::uint32_t> resolve_address(const emulatormodel& model, const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || !model.initialised()) {
        return std::nullopt;
    }
    std::string word = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    return model.record().debug().symbols()->address_of(word);
}

std::string describe_address(const emulatormodel& model, std::uint32_t address) {
    if (!model.initialised()) {
        return {};
    }
    auto symbols = model.record().debug().symbols();
    std::string text = symbols->describe(address);
    // Without a code label at or below the address the table answers with the number itself.
    for (const cldb::symbol& entry : symbols->symbols()) {
        if (entry.kind != cldb::symbol_kind::data && entry.kind != cldb::symbol_kind::constant &&
            entry.address <= address) {
            return text;
        }
    }
    return {};
}

} // namespace nimbrel
