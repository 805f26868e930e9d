// A value change dump of the chip's variables: the file is written under a temporary name next to the
// destination and renamed to it when the recording closes, so no half-written file ever has the name.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace q8board {

class VcdWriter {
public:
    struct Signal {
        std::string scope; // one level under the top scope "chip"
        std::string name;
        int width = 1; // 1: a wire; more: a vector of that many bits
    };

    // Starts the file for `variables` with target time in cycles at `clock_hz` (times are written in
    // nanoseconds). Returns nothing, with `error` set, when the file cannot be created.
    static std::unique_ptr<VcdWriter> open(const std::string& path, std::vector<Signal> variables,
                                           std::uint32_t clock_hz, std::string& error);
    ~VcdWriter();
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    // Signal `index` has `value` from target time `cycle` on; written only when the value changed (the
    // first value of each signal always is). Times never go backwards in the file.
    void change(std::uint64_t cycle, std::size_t index, std::uint32_t value);
    // Ends the recording at `cycle` and gives the file its name. Returns false, with `error` set and no
    // file left behind, when writing failed.
    bool close(std::uint64_t cycle, std::string& error);

    const std::string& path() const { return path_; }

private:
    VcdWriter(std::string path, std::vector<Signal> variables, std::uint32_t clock_hz);
    void write_time(std::uint64_t cycle);

    std::string path_;
    std::string part_path_;
    std::ofstream out_;
    std::vector<Signal> signals_;
    std::vector<std::string> codes_;
    std::vector<std::int64_t> values_; // -1: not written yet
    std::uint32_t clock_hz_;
    std::uint64_t last_ns_ = 0;
    bool time_written_ = false;
    bool closed_ = false;
};

} // namespace q8board
