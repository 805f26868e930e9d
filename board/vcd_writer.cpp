// Value change dump text: header with scopes and variables, then "#time" lines and value changes.
#include "board/vcd_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace q8board {

namespace {

// Identifier codes from the printable characters '!' to '~', more characters past 94 variables.
std::string code_for(std::size_t index) {
    // Base-94 digits, least significant first: index 0 gives "!", 93 gives "~", and 94 gives '!'
    // followed by '"'. The do-while makes index 0 still produce one character.
    std::string code;
    do {
        code += static_cast<char>('!' + index % 94);
        index /= 94;
    } while (index > 0);
    return code;
}

} // namespace

// values_ starts at -1 for every signal, so the first change() of each is written whatever its
// value. A zero clock becomes 1 so write_time never divides by zero. Codes follow each signal's
// position in the list.
VcdWriter::VcdWriter(std::string path, std::vector<Signal> variables, std::uint32_t clock_hz)
    : path_(std::move(path)), part_path_(path_ + ".part"), signals_(std::move(variables)),
      values_(signals_.size(), -1), clock_hz_(clock_hz == 0 ? 1 : clock_hz) {
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        codes_.push_back(code_for(i));
    }
}

std::unique_ptr<VcdWriter> VcdWriter::open(const std::string& path, std::vector<Signal> variables,
                                           std::uint32_t clock_hz, std::string& error) {
    if (path.empty()) {
        error = "no file name for the waveform file";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it and new is used directly.
    std::unique_ptr<VcdWriter> writer(new VcdWriter(path, std::move(variables), clock_hz));
    // Output goes to the ".part" name; only close() renames it to path_.
    writer->out_.open(writer->part_path_, std::ios::binary | std::ios::trunc);
    if (!writer->out_) {
        error = "cannot create " + writer->part_path_;
        // Marking the writer closed stops the destructor from running close() on a stream that
        // never opened.
        writer->closed_ = true;
        return nullptr;
    }
    auto& out = writer->out_;
    out << "$comment q8board chip signals, target clock " << clock_hz << " Hz $end\n";
    out << "$timescale 1ns $end\n";
    out << "$scope module chip $end\n";
    // Signals grouped by scope, scopes in the order they first appear.
    std::vector<std::string> scopes;
    // A scope seen again is skipped, so each scope gets one $scope block holding all its signals
    // in list order.
    for (const auto& signal : writer->signals_) {
        if (std::find(scopes.begin(), scopes.end(), signal.scope) == scopes.end()) {
            scopes.push_back(signal.scope);
        }
    }
    for (const auto& scope : scopes) {
        out << "$scope module " << scope << " $end\n";
        for (std::size_t i = 0; i < writer->signals_.size(); ++i) {
            const auto& signal = writer->signals_[i];
            if (signal.scope == scope) {
                out << "$var wire " << signal.width << ' ' << writer->codes_[i] << ' ' << signal.name;
                if (signal.width > 1) {
                    // Vectors declare their bit range high to low; width 8 gives [7:0].
                    out << " [" << signal.width - 1 << ":0]";
                }
                out << " $end\n";
            }
        }
        out << "$upscope $end\n";
    }
    out << "$upscope $end\n$enddefinitions $end\n";
    return writer;
}

// Closing at cycle 0 writes no final time but still renames the file; any error text is dropped.
VcdWriter::~VcdWriter() {
    if (!closed_) {
        std::string ignored;
        close(0, ignored);
    }
}

void VcdWriter::write_time(std::uint64_t cycle) {
    // Cycles become nanoseconds in 128-bit arithmetic, so cycle × 10^9 cannot overflow 64 bits. At
    // 16 MHz, cycle 3 gives 3e9 / 16e6 = 187 ns.
    auto ns = static_cast<std::uint64_t>(static_cast<unsigned __int128>(cycle) * 1'000'000'000u / clock_hz_);
    // Clamping keeps times non-decreasing in the file even when an earlier cycle arrives.
    if (ns < last_ns_) {
        ns = last_ns_;
    }
    // A "#time" line is written once per distinct time, so changes at the same time share it. The
    // first call always writes one, even at time 0.
    if (!time_written_ || ns != last_ns_) {
        out_ << '#' << ns << '\n';
        last_ns_ = ns;
        time_written_ = true;
    }
}

void VcdWriter::change(std::uint64_t cycle, std::size_t index, std::uint32_t value) {
    // Writes after close, out-of-range indices and unchanged values are dropped silently.
    if (closed_ || index >= signals_.size() || values_[index] == static_cast<std::int64_t>(value)) {
        return;
    }
    values_[index] = value;
    write_time(cycle);
    const int width = signals_[index].width;
    if (width == 1) {
        // A one-bit wire uses the scalar form: the value, then the code with no space. Only bit 0
        // of value counts.
        out_ << (value & 1 ? '1' : '0') << codes_[index] << '\n';
        return;
    }
    out_ << 'b';
    // Vectors print every bit of the declared width, most significant first; value bits above the
    // width are dropped.
    for (int bit = width - 1; bit >= 0; --bit) {
        out_ << ((value >> bit) & 1 ? '1' : '0');
    }
    out_ << ' ' << codes_[index] << '\n';
}

bool VcdWriter::close(std::uint64_t cycle, std::string& error) {
    if (closed_) {
        return true;
    }
    // Set first, so a second close or the destructor returns at once.
    closed_ = true;
    if (cycle > 0) {
        write_time(cycle);
    }
    out_.flush();
    bool good = static_cast<bool>(out_);
    out_.close();
    std::error_code ec;
    // The rename happens only when every write and the close succeeded. Otherwise, or when the
    // rename itself fails, the part file is removed so nothing half-written is left.
    if (good && !out_.fail()) {
        std::filesystem::rename(part_path_, path_, ec);
        if (!ec) {
            return true;
        }
        error = "cannot rename " + part_path_ + " to " + path_ + ": " + ec.message();
    } else {
        error = "writing " + part_path_ + " failed";
    }
    std::filesystem::remove(part_path_, ec);
    return false;
}

} // namespace q8board
