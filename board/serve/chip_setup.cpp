// Reading the chip options' files and handing them to the board's chip model.
#include "board/serve/chip_setup.h"

#include <fstream>
#include <sstream>

namespace q8board::serve {

namespace {

// Text files of a few megabytes at most: a chip description or a stimulus.
constexpr std::size_t text_file_limit = 16u << 20;

bool read_text(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    // The size is checked only after the whole file is in memory; the limit 16u << 20 is
    // 16,777,216 bytes, the 16 MiB the message names.
    if (text.size() > text_file_limit) {
        error = path + " is larger than 16 MiB";
        return false;
    }
    return true;
}

} // namespace

// Both files are read and parsed before the board is touched, so an unreadable or unparsable file
// returns false before anything reaches the target.
bool set_up_chip(Board& board, const ServeOptions& options, std::string& error) {
    std::optional<IoMap> map;
    if (!options.chip_file.empty()) {
        std::string text;
        if (!read_text(options.chip_file, text, error)) {
            return false;
        }
        // The parser's message is given the file's path as a prefix, so the caller can tell which
        // of the two files failed.
        map = io_map_from_chip_description(text, error);
        if (!map) {
            error = options.chip_file + ": " + error;
            return false;
        }
    }
    std::optional<std::vector<StimulusChange>> changes;
    if (!options.stimulus_file.empty()) {
        std::string text;
        if (!read_text(options.stimulus_file, text, error)) {
            return false;
        }
        changes = parse_stimulus(text, internal_oscillator_hz, error);
        if (!changes) {
            error = options.stimulus_file + ": " + error;
            return false;
        }
    }
    // The IO map is set first, so the register names looked up below resolve against the chip
    // description whenever one was given. The lambda's result is what this function returns.
    return board.with_target([&](Target& target) {
        if (map) {
            target.chip.set_io_map(*map);
        }
        if (changes && !target.chip.start_stimulus(std::move(*changes), true, error)) {
            error = options.stimulus_file + ": " + error;
            return false;
        }
        if (!options.vcd_file.empty()) {
            std::vector<std::uint8_t> registers;
            // The first unknown register name fails the setup before recording starts; an empty
            // list still starts recording.
            for (const std::string& name : options.vcd_registers) {
                auto address = target.chip.io_map().address_of(name);
                if (!address) {
                    error = "--vcd-register " + name + ": no such IO register on the chip";
                    return false;
                }
                registers.push_back(*address);
            }
            if (!target.chip.start_recording(options.vcd_file, registers, target.clock_hz(), error)) {
                return false;
            }
        }
        return true;
    });
}

} // namespace q8board::serve
