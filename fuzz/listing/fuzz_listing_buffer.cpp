// Loads arbitrary bytes as a listing into a Textbuffer, then edits it the way the engine console does
// and moves the program counter and breakpoints, checking after each step that line indexes, the
// address map and the gutter states agree with the lines.
#include "frontend/listing/parsers.h"
#include "frontend/listing/textbuffer.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

// Stands in for the emulator: it holds a program counter and a set of breakpoints, and
// simple_subject lets notify reach the attached buffer.
class fuzz_emulator : public TextEdit::emulator_link, public cldb::simple_subject {
public:
    std::uint32_t program_counter_register() const override { return pc; }
    bool breakpoint_set(int address) const override { return breakpoints.count(address) != 0; }
    void set_breakpoint(int address) override { breakpoints.insert(address); }
    void clear_breakpoint(int address) override { breakpoints.erase(address); }
    std::uint32_t pc = 0;
    std::set<int> breakpoints;
};

void check(const TextEdit::Textbuffer& buffer, const fuzz_emulator& emulator) {
    std::set<int> seen;
    for (int index = 0; index < buffer.line_count(); ++index) {
        const TextEdit::TextLine& line = buffer.line(index);
        // Each line must know its own index, its length must match its text, and no line may be
        // longer than longest_line.
        if (line.index() != index || static_cast<int>(buffer.line_text(index).size()) != line.length() ||
            line.length() > buffer.longest_line())
            __builtin_trap();
        const TextEdit::Guttertext* cell = line.gutter();
        if (!cell || !cell->has_address)
            continue;
        // Gutter addresses must lie in 0..0xFFFF.
        if (cell->address < 0 || cell->address > 0xFFFF)
            __builtin_trap();
        // When an address appears on several lines, only its first line is checked, and the
        // address map must point to that line.
        if (seen.insert(cell->address).second && buffer.line_of_address(cell->address) != index)
            __builtin_trap();
        // The gutter marks must mirror the emulator; the program counter is compared after masking
        // to 14 bits, so a pc of 0x4005 marks address 5.
        if (cell->shown_breakpoint != emulator.breakpoint_set(cell->address) ||
            cell->shown_program_counter != (cell->address == static_cast<int>(emulator.pc & 0x3FFF)))
            __builtin_trap();
    }
    // The map must hold exactly one entry for each distinct address found in the gutters.
    if (seen.size() != buffer.address_map().size())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TextEdit::ListingParser parser;
    TextEdit::Textbuffer buffer;
    buffer.set_parser(&parser);
    fuzz_emulator emulator;
    // Setting the owner and attaching the buffer makes notify reach the buffer and refresh its
    // gutters from the emulator.
    buffer.set_owner(&emulator);
    emulator.attach(&buffer);

    std::size_t start = 0;
    int step = 0;
    // The `<=` also processes the empty line that follows a trailing newline.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The line's first byte picks an operation besides the insertion, so one input exercises them all.
        unsigned choice = line.empty() ? 0 : static_cast<unsigned char>(line[0]) % 7;
        // The count is taken before the edit, so the modulo picks a line that exists at that
        // moment.
        int count = buffer.line_count();
        if (choice == 1 && count > 0) {
            buffer.replace_line(step % count, line);
        } else if (choice == 2) {
            // Removes 0, 1 or 2 lines from the front, depending on the step.
            buffer.remove_front(step % 3);
        } else {
            // Choice 3 inserts at a chosen line; the other choices pass -1, as does choice 1 when
            // the buffer is empty.
            buffer.insert_line(line, choice == 3 && count > 0 ? step % count : -1, true);
        }
        if (choice == 4) {
            // The pc depends on the input size and the step, so it changes from step to step: size
            // 10 at step 2 gives 1310 + 14 = 1324.
            emulator.pc = static_cast<std::uint32_t>(size * 131 + static_cast<std::size_t>(step) * 7);
            emulator.notify();
        } else if (choice == 5 && buffer.line_count() > 0) {
            buffer.toggle_breakpoint(step % buffer.line_count());
            emulator.notify();
        }
        check(buffer, emulator);
        if (end == std::string::npos)
            break;
        start = end + 1;
        ++step;
    }
    return 0;
}
