// The text model of the listing windows and of the engine console: the lines made by the buffer's parser,
// the map from ROM address to line, and the gutter states kept up to date from the emulator's models.
#pragma once

#include "base/simple_subject.h"
#include "frontend/listing/parsers.h"
#include "frontend/listing/text_line.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TextEdit {

// What the buffer needs of the emulator: the program counter register, the breakpoint set and the
// breakpoints the user disabled.
class emulator_link {
public:
    virtual ~emulator_link() = default;
    // The register as the model holds it (flags above bit 13).
    virtual std::uint32_t program_counter_register() const = 0;
    // Whether the program counter belongs to this text at all: a listing of another program than the
    // one on the board never shows it.
    virtual bool shows_program_counter() const { return true; }
    virtual bool breakpoint_set(int address) const = 0;
    virtual void set_breakpoint(int address) = 0;
    virtual void clear_breakpoint(int address) = 0;
    // A breakpoint the user disabled (not on the board, still listed): its line gets a mark of its own.
    virtual bool breakpoint_disabled(int /*address*/) const { return false; }
    // While the target runs the program counter is stale: its mark is drawn greyed.
    virtual bool target_running() const { return false; }
    // Whether the register holds the board's program counter at all (not without a connection, nor while
    // the board's firmware does not run): no line carries the mark otherwise.
    virtual bool program_counter_known() const { return true; }
    // The HALT the target stopped at (the board's PC is past it), or -1: the mark goes on that line.
    virtual int halt_address() const { return -1; }
};

// A window drawing the buffer; the buffer tells it what to add, redraw or lay out again.
class buffer_viewport {
public:
    virtual ~buffer_viewport() = default;
    virtual void line_inserted(int index) = 0;
    virtual void lines_removed(int first, int count) = 0;
    // The line's text or its gutter cell changed: redraw it.
    virtual void line_changed(int index) = 0;
    // The whole buffer was (re)loaded.
    virtual void refresh() = 0;
};

class Textbuffer : public cldb::simple_subject, public cldb::simple_observer {
public:
    Textbuffer() = default;
    ~Textbuffer() override;

    // The parser that makes every line; lines are only inserted into a buffer that has one.
    void set_parser(const Parser* parser) { parser_ = parser; }
    const Parser* parser() const { return parser_; }
    // Where the program counter and the breakpoints come from; the gutters are refreshed from it.
    void set_owner(emulator_link* owner);
    emulator_link* owner() const { return owner_; }

    // Reads the file line by line (line ends removed) and appends every line; false when the file cannot
    // be read, and then nothing was added.
    bool load(const std::string& path);
    // Inserts the line made by the parser at `index` (negative: after the last line); false without a
    // parser.
    bool insert_line(std::string_view text, int index, bool notify);
    // Makes the line at `index` again from new text (the console's partial lines continue this way).
    bool replace_line(int index, std::string_view text);
    // Draws the line's text in another style (the console's lines of a command that failed); false when
    // there is no such line.
    bool set_line_style(int index, const std::string& style);
    // Drops the first `count` lines (the console keeps its last lines only).
    void remove_front(int count);

    int line_count() const { return static_cast<int>(lines_.size()); }
    const TextLine& line(int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    // The line's text as read (its text segments joined).
    std::string line_text(int index) const;
    // The longest line's length in characters.
    int longest_line() const { return longest_; }
    // The first line carrying the address, if any.
    std::optional<int> line_of_address(int address) const;
    const std::map<int, int>& address_map() const { return address_map_; }

    // Where the target stands, its low 14 bits: the program counter, or the HALT it stopped at; -1
    // without an owner, when the owner does not show it here or does not know it.
    int get_pc() const;
    // The program counter's mark stands on the HALT that stopped the target ("stopped at HALT").
    bool stopped_at_halt() const;
    // The owner's answer changed (another program was loaded): the gutters follow it.
    void refresh_program_counter();
    // The program counter mark is drawn greyed (the target ran when the models last changed).
    bool program_counter_greyed() const { return shown_running_; }
    // The double click on a line's gutter: sets the breakpoint of its address when it is not set, else
    // clears it. False when the line has no address (or there is no owner).
    bool toggle_breakpoint(int index);

    void attach_viewport(buffer_viewport* viewport);
    void detach_viewport(buffer_viewport* viewport);

    // A register, breakpoint or disabled-list notification: every gutter cell recomputes its states and asks
    // for a redraw only when one of them changed.
    void update(cldb::simple_subject* subject) override;

private:
    void refresh_gutters(bool redraw);
    // Recomputes one cell's states; true when one of them changed.
    bool refresh_cell(Guttertext& cell, int pc) const;
    void record_address(const TextLine& made);
    void rebuild_address_map();
    void renumber_from(int index);

    const Parser* parser_ = nullptr;
    emulator_link* owner_ = nullptr;
    std::vector<TextLine> lines_;
    std::map<int, int> address_map_;
    std::vector<buffer_viewport*> viewports_;
    int longest_ = 0;
    bool shown_running_ = false;
};

} // namespace TextEdit
