/*
 * Holds the board's version reply and its module headers. update copies a raw "version" reply into
 * a zero-terminated buffer, and both text and the element split read it back from there. A
 * configuration's assign copies the headers outright and replays the other record's stored reply
 * through update.
 */
#include "engine/board_configuration.h"

#include <algorithm>
#include <stdexcept>

namespace cldb {

xr5207_version::xr5207_version() : buffer_(40, 0) {}

void xr5207_version::update(const std::uint8_t* reply, std::size_t count, std::uint32_t board_status) {
    if (count == 0) {
        return;
    }
    // The buffer must hold the reply plus the terminator written at index count, and growing by 40
    // leaves room for later, slightly longer replies.
    if (buffer_.size() < count + 20) {
        buffer_.assign(count + 40, 0);
    }
    std::copy_n(reply, count, buffer_.begin());
    buffer_[count] = 0;
    length_ = count;
    board_status_ = board_status;

    std::vector<std::string> pieces;
    std::string text = this->text();
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find(',', position);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Empty pieces are skipped, so "A,,B" puts "A" and "B" at elements 0 and 1 with no gap
        // between them. Pieces past the eighth are dropped.
        if (end > position) {
            std::string piece = text.substr(position, end - position);
            if (!piece.empty() && piece.back() == '\n') {
                piece.pop_back();
            }
            pieces.push_back(std::move(piece));
        }
        position = end + 1;
    }
    for (std::size_t index = 0; index < element_count; ++index) {
        elements_[index] = index < pieces.size() ? pieces[index] : std::string();
    }
    // Elements 4 and 5 are blanked whenever the board status word says the matching part is not
    // fitted, whatever the reply held.
    if ((board_status & personality_fitted) == 0) {
        elements_[4].clear();
    }
    if ((board_status & trace_fitted) == 0) {
        elements_[5].clear();
    }
}

std::string xr5207_version::text() const {
    if (length_ < 2) {
        return {};
    }
    auto begin = buffer_.begin() + 1;
    // Index 0 is the status byte, and the text stops at the first zero byte or at the reply
    // length.
    auto end = std::find(begin, buffer_.begin() + static_cast<std::ptrdiff_t>(length_), 0);
    return std::string(begin, end);
}

void xr5207_version::assign(const xr5207_version& other) {
    // An identical reply needs no new parse. A copy of an empty record clears the elements here,
    // because update ignores a zero count.
    if (other.text() == text() && other.length_ == length_) {
        return;
    }
    if (other.length_ == 0) {
        buffer_ = other.buffer_;
        length_ = 0;
        elements_ = {};
        return;
    }
    update(other.buffer_.data(), other.length_, other.board_status_);
}

cldb::MBinHeader& emulator_target_configuration::header(char letter) {
    const auto* found = std::find(std::begin(module_letters), std::end(module_letters), letter);
    if (found == std::end(module_letters)) {
        throw std::out_of_range(std::string("no module letter ") + letter);
    }
    // The letter's position in module_letters is the header index, and any other letter throws.
    return headers_[static_cast<std::size_t>(found - std::begin(module_letters))];
}

const cldb::MBinHeader& emulator_target_configuration::header(char letter) const {
    return const_cast<emulator_target_configuration*>(this)->header(letter);
}

void emulator_target_configuration::assign(const emulator_target_configuration& other) {
    headers_ = other.headers_;
    version_.assign(other.version_);
}

} // namespace cldb
