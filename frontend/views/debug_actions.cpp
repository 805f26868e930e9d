#include "frontend/views/debug_actions.h"

#include "frontend/emulatormodel.h"
#include "frontend/views/debug_session.h"

#include <cctype>
#include <cstdlib>

namespace nimbrel {

namespace {

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// "0x1F", "1Fh" and "31"; nullopt for anything else (a symbol name, trailing words).
std::optional<std::uint32_t> read_plain_number(const std::string& word) {
    if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) {
        return std::nullopt;
    }
    int base = 10;
    std::string digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    } else if (digits.back() == 'h' || digits.back() == 'H') {
        base = 16;
        digits.pop_back();
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(digits.c_str(), &end, base);
    if (digits.empty() || !end || *end != '\0' || value > 0xFFFFFFUL) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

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

std::optional<std::uint32_t> resolve_address(const emulatormodel&, const std::string& text) {
    return read_plain_number(trimmed(text));
}

std::string describe_address(const emulatormodel&, std::uint32_t) {
    return {};
}

} // namespace nimbrel
