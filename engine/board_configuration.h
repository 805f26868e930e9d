// What the board reports about itself: its version text split into elements, and the headers of the
// modules in its flash. The "version" and "header" commands fill it; the front end shows it.
#pragma once

#include "base/mbin_header.h"
#include "base/protocol.h"
#include "wire/requests.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cldb {

class xr5207_version {
public:
    static constexpr std::size_t element_count = 8;
    static constexpr std::uint32_t personality_fitted = board_status_bit::personality_fitted;
    static constexpr std::uint32_t trace_fitted = board_status_bit::trace_fitted;

    xr5207_version();

    // A "version" reply of `count` bytes (status byte first) with the board status word of the time.
    void update(const std::uint8_t* reply, std::size_t count, std::uint32_t board_status);
    // Re-reads the elements from another record's reply (used when copying a configuration).
    void assign(const xr5207_version& other);

    const std::string& element(std::size_t index) const { return elements_.at(index); }
    std::vector<std::uint8_t>& reply_buffer() { return buffer_; }
    const std::vector<std::uint8_t>& reply_buffer() const { return buffer_; }
    // The text of the last reply (without the status byte).
    std::string text() const;

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t length_ = 0;
    std::uint32_t board_status_ = 0;
    std::array<std::string, element_count> elements_;
};

// A plain value: the engine writes the record's, other threads read the copy it publishes.
class emulator_target_configuration {
public:
    // The module letters in the order of the headers (module types 2 to 6).
    static constexpr char module_letters[5] = {wire::module_letter::nano, wire::module_letter::micro,
                                               wire::module_letter::fpga, wire::module_letter::firmware,
                                               wire::module_letter::q8_code};

    cldb::MBinHeader& header(char letter);
    const cldb::MBinHeader& header(char letter) const;
    xr5207_version& version() { return version_; }
    const xr5207_version& version() const { return version_; }

    // Copies the headers; the version record is read again only when its text differs.
    void assign(const emulator_target_configuration& other);

private:
    std::array<cldb::MBinHeader, 5> headers_;
    xr5207_version version_;
};

} // namespace cldb
