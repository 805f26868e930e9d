#include "frontend/views/debug_session.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace nimbrel {

void debug_session::add_disabled(std::uint32_t address) {
    if (disabled_.insert(address).second) {
        notify();
    }
}

void debug_session::remove_disabled(std::uint32_t address) {
    if (disabled_.erase(address) != 0) {
        notify();
    }
}

void debug_session::add_watch(watch_entry entry) {
    watches_.push_back(std::move(entry));
    notify();
}

void debug_session::replace_watch(std::size_t index, watch_entry entry) {
    if (index < watches_.size() && !(watches_[index] == entry)) {
        watches_[index] = std::move(entry);
        notify();
    }
}

void debug_session::remove_watch(std::size_t index) {
    if (index < watches_.size()) {
        watches_.erase(watches_.begin() + static_cast<std::ptrdiff_t>(index));
        notify();
    }
}

void debug_session::clear() {
    if (!disabled_.empty() || !watches_.empty()) {
        disabled_.clear();
        watches_.clear();
        notify();
    }
}

std::string debug_session::disabled_text() const {
    std::string text;
    for (std::uint32_t address : disabled_) {
        char word[16];
        std::snprintf(word, sizeof word, "0x%04x", static_cast<unsigned>(address));
        text += (text.empty() ? "" : " ") + std::string(word);
    }
    return text;
}

void debug_session::set_disabled_text(const std::string& text) {
    std::set<std::uint32_t> read;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        char* end = nullptr;
        unsigned long value = std::strtoul(word.c_str(), &end, 16);
        if (end && *end == '\0' && value <= 0xFFFFFF) {
            read.insert(static_cast<std::uint32_t>(value));
        }
    }
    if (read != disabled_) {
        disabled_ = std::move(read);
        notify();
    }
}

const char* debug_session::width_name(watch_width width) {
    return width == watch_width::word ? "word" : "byte";
}

const char* debug_session::format_name(watch_format format) {
    switch (format) {
    case watch_format::decimal:
        return "decimal";
    case watch_format::character:
        return "char";
    case watch_format::hex:
        break;
    }
    return "hex";
}

std::string debug_session::watch_text(const watch_entry& entry) {
    return entry.expression + "|" + width_name(entry.width) + "|" + format_name(entry.format);
}

std::optional<watch_entry> debug_session::parse_watch(const std::string& text) {
    std::size_t first = text.find('|');
    std::size_t second = first == std::string::npos ? first : text.find('|', first + 1);
    if (second == std::string::npos || first == 0) {
        return std::nullopt;
    }
    watch_entry entry;
    entry.expression = text.substr(0, first);
    std::string width = text.substr(first + 1, second - first - 1);
    std::string format = text.substr(second + 1);
    if (width == "word") {
        entry.width = watch_width::word;
    } else if (width != "byte") {
        return std::nullopt;
    }
    if (format == "decimal") {
        entry.format = watch_format::decimal;
    } else if (format == "char") {
        entry.format = watch_format::character;
    } else if (format != "hex") {
        return std::nullopt;
    }
    return entry;
}

} // namespace nimbrel
