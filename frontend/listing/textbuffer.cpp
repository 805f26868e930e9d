/*
 * Turns text into parsed lines, keeps a map from address to the first line carrying it, and keeps
 * each gutter cell's marks in step with the emulator_link owner. A parser must be set before load
 * or insert_line add anything, and set_owner recomputes every gutter at once. Every edit tells
 * each attached viewport which lines to insert, remove or redraw. Observer notifications from the
 * models arrive through update, which refreshes the gutters and then notifies this buffer's own
 * observers.
 */
#include "frontend/listing/textbuffer.h"

#include "config/file_limits.h"
#include "wire/register_record.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace TextEdit {

namespace {

// A listing of the whole program memory with every macro expanded stays far below this.
constexpr std::uintmax_t listing_bytes = 64u << 20;

// Reads the whole file; nullopt when it cannot be opened or read (a folder, a read error), and for
// anything but a regular file of a sane size: a pipe would block the window and a device never end.
std::optional<std::string> read_file(const std::string& path) {
    // A non-empty answer from file_limits::problem rejects the path before it is ever opened.
    if (!file_limits::problem(path, listing_bytes).empty()) {
        return std::nullopt;
    }
    // The deleter closes the file on every return path, including the read error below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return std::nullopt;
    }
    std::string content;
    char block[65536];
    std::size_t count;
    // A zero count ends the loop both at end of file and on a read error; ferror below tells the
    // two apart, and the content read so far is then dropped.
    while ((count = std::fread(block, 1, sizeof block, file.get())) > 0) {
        content.append(block, count);
    }
    if (std::ferror(file.get())) {
        return std::nullopt;
    }
    return content;
}

} // namespace

Textbuffer::~Textbuffer() = default;

void Textbuffer::set_owner(emulator_link* owner) {
    owner_ = owner;
    refresh_gutters(true);
}

bool Textbuffer::load(const std::string& path) {
    auto content = read_file(path);
    if (!content || !parser_) {
        return false;
    }
    std::string_view rest(*content);
    // Each '\n' ends a line and a trailing one adds no empty line: "a\r\nb\n" gives "a" and "b",
    // while "a\n\nb" gives "a", "" and "b".
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view text = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        // Index -1 appends, and observers are notified once per line.
        insert_line(text, -1, true);
    }
    // Viewports get a refresh after the whole file, in addition to one line_inserted per line.
    for (buffer_viewport* viewport : viewports_) {
        viewport->refresh();
    }
    return true;
}

bool Textbuffer::insert_line(std::string_view text, int index, bool notify_observers) {
    if (!parser_) {
        return false;
    }
    int count = line_count();
    // Out-of-range indexes append: with 3 lines, index 7 or -1 becomes 3.
    if (index < 0 || index > count) {
        index = count;
    }
    TextLine made = parser_->parse(text, index);
    // longest_ only grows here; only remove_front recomputes it.
    longest_ = std::max(longest_, made.length());
    if (index == count) {
        lines_.push_back(std::move(made));
        // try_emplace keeps an existing entry, so an address already seen on an earlier line stays
        // with that line.
        record_address(lines_.back());
    } else {
        lines_.insert(lines_.begin() + index, std::move(made));
        renumber_from(index + 1);
        // Every line at or after the insertion point moved down one: an entry {address: 2} becomes
        // {address: 3} after an insert at 2.
        for (auto& entry : address_map_) {
            if (entry.second >= index) {
                ++entry.second;
            }
        }
        // The map keeps the first line in file order, which the inserted line may now be.
        if (const Guttertext* cell = lines_[static_cast<std::size_t>(index)].gutter();
            cell && cell->has_address) {
            auto [entry, added] = address_map_.try_emplace(cell->address, index);
            if (!added && entry->second > index) {
                entry->second = index;
            }
        }
    }
    // The marks are computed before the viewports hear of the line, so its first paint is already
    // correct.
    if (Guttertext* cell = lines_[static_cast<std::size_t>(index)].gutter()) {
        refresh_cell(*cell, get_pc());
    }
    for (buffer_viewport* viewport : viewports_) {
        viewport->line_inserted(index);
    }
    if (notify_observers) {
        notify();
    }
    return true;
}

bool Textbuffer::replace_line(int index, std::string_view text) {
    if (!parser_ || index < 0 || index >= line_count()) {
        return false;
    }
    TextLine& target = lines_[static_cast<std::size_t>(index)];
    // Read before the assignment, which replaces the old cell.
    bool had_address = target.gutter() && target.gutter()->has_address;
    target = parser_->parse(text, index);
    longest_ = std::max(longest_, target.length());
    if (Guttertext* cell = target.gutter()) {
        refresh_cell(*cell, get_pc());
    }
    // The line may have gained, lost or changed its address, and the first-line rule needs a full
    // rescan. Only viewports hear of the change; observers are not notified.
    if (had_address || (target.gutter() && target.gutter()->has_address)) {
        rebuild_address_map();
    }
    for (buffer_viewport* viewport : viewports_) {
        viewport->line_changed(index);
    }
    return true;
}

bool Textbuffer::set_line_style(int index, const std::string& style) {
    if (index < 0 || index >= line_count()) {
        return false;
    }
    // Only text runs change style; the gutter cell keeps its own. No parser is needed.
    for (GText& segment : lines_[static_cast<std::size_t>(index)].segments()) {
        if (Text* run = std::get_if<Text>(&segment)) {
            run->style = style;
        }
    }
    for (buffer_viewport* viewport : viewports_) {
        viewport->line_changed(index);
    }
    return true;
}

void Textbuffer::remove_front(int count) {
    // A negative count removes nothing; a count past the end removes every line.
    count = std::clamp(count, 0, line_count());
    if (count == 0) {
        return;
    }
    lines_.erase(lines_.begin(), lines_.begin() + count);
    renumber_from(0);
    // Every remaining index shifted by count, so the map is built again from the renumbered lines.
    rebuild_address_map();
    longest_ = 0;
    for (const TextLine& kept : lines_) {
        longest_ = std::max(longest_, kept.length());
    }
    for (buffer_viewport* viewport : viewports_) {
        viewport->lines_removed(0, count);
    }
}

// line() uses at(), so a bad index throws std::out_of_range; gutter segments add no text.
std::string Textbuffer::line_text(int index) const {
    std::string text;
    for (const GText& segment : line(index).segments()) {
        if (const Text* run = std::get_if<Text>(&segment)) {
            text += run->text;
        }
    }
    return text;
}

std::optional<int> Textbuffer::line_of_address(int address) const {
    auto found = address_map_.find(address);
    if (found == address_map_.end()) {
        return std::nullopt;
    }
    return found->second;
}

int Textbuffer::get_pc() const {
    if (!owner_ || !owner_->shows_program_counter() || !owner_->program_counter_known()) {
        return -1;
    }
    // A known HALT address wins over the register.
    if (int halt = owner_->halt_address(); halt >= 0) {
        return halt;
    }
    // The mask drops the flag bits the register holds above the address.
    return static_cast<int>(owner_->program_counter_register() & wire::pc_address_mask);
}

bool Textbuffer::stopped_at_halt() const {
    // get_pc returns -1 without an owner, so owner_ is non-null before it is used here.
    return get_pc() >= 0 && owner_->halt_address() >= 0;
}

bool Textbuffer::toggle_breakpoint(int index) {
    if (!owner_ || index < 0 || index >= line_count()) {
        return false;
    }
    const Guttertext* cell = line(index).gutter();
    if (!cell || !cell->has_address) {
        return false;
    }
    if (owner_->breakpoint_set(cell->address)) {
        owner_->clear_breakpoint(cell->address);
    } else {
        owner_->set_breakpoint(cell->address);
    }
    return true;
}

void Textbuffer::attach_viewport(buffer_viewport* viewport) {
    // Duplicates are ignored, so a viewport receives each notification once.
    if (std::find(viewports_.begin(), viewports_.end(), viewport) == viewports_.end()) {
        viewports_.push_back(viewport);
    }
}

void Textbuffer::detach_viewport(buffer_viewport* viewport) {
    std::erase(viewports_, viewport);
}

void Textbuffer::update(cldb::simple_subject*) {
    refresh_gutters(true);
    // Runs after the gutter refresh so shown_program_counter already marks the new program counter
    // line; only that line is redrawn to switch its mark between greyed and normal.
    if (bool running = owner_ && owner_->target_running(); running != shown_running_) {
        shown_running_ = running;
        for (const TextLine& current : lines_) {
            if (const Guttertext* cell = current.gutter(); cell && cell->shown_program_counter) {
                for (buffer_viewport* viewport : viewports_) {
                    viewport->line_changed(current.index());
                }
            }
        }
    }
    notify();
}

void Textbuffer::refresh_program_counter() {
    refresh_gutters(true);
}

void Textbuffer::refresh_gutters(bool redraw) {
    // Computed once so every cell compares against the same value.
    int pc = get_pc();
    for (TextLine& current : lines_) {
        Guttertext* cell = current.gutter();
        if (cell && refresh_cell(*cell, pc) && redraw) {
            for (buffer_viewport* viewport : viewports_) {
                viewport->line_changed(current.index());
            }
        }
    }
}

bool Textbuffer::refresh_cell(Guttertext& cell, int pc) const {
    // Cells without an address never change and never ask for a redraw.
    if (!cell.has_address) {
        return false;
    }
    // A listing of another program than the one on the board shares no breakpoints with it.
    const bool ours = owner_ && owner_->shows_program_counter();
    bool breakpoint = ours && owner_->breakpoint_set(cell.address);
    // Checked only when no breakpoint is set, so a cell never shows both marks.
    bool disabled = ours && !breakpoint && owner_->breakpoint_disabled(cell.address);
    bool program_counter = cell.address == pc;
    // Unchanged states return false so callers skip the redraw.
    if (breakpoint == cell.shown_breakpoint && program_counter == cell.shown_program_counter &&
        disabled == cell.shown_disabled_breakpoint) {
        return false;
    }
    cell.shown_breakpoint = breakpoint;
    cell.shown_program_counter = program_counter;
    cell.shown_disabled_breakpoint = disabled;
    return true;
}

void Textbuffer::record_address(const TextLine& made) {
    const Guttertext* cell = made.gutter();
    if (cell && cell->has_address) {
        // In a scan in file order the first line with an address keeps the entry.
        address_map_.try_emplace(cell->address, made.index());
    }
}

void Textbuffer::rebuild_address_map() {
    address_map_.clear();
    for (const TextLine& current : lines_) {
        record_address(current);
    }
}

void Textbuffer::renumber_from(int index) {
    // Each line from index on gets its position in lines_ as its index.
    for (std::size_t position = static_cast<std::size_t>(index); position < lines_.size(); ++position) {
        lines_[position].set_index(static_cast<int>(position));
    }
}

} // namespace TextEdit
