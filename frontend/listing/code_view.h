// What the listing and the disassembly windows share: a text area over a buffer of address lines with a
// caret line, F9 Toggle Breakpoint and Run to Cursor on it, the gutter's double click, Ctrl+F Find,
// Ctrl+G Go to address or label, Find PC, and a context menu offering these commands.
#pragma once

#include "frontend/document.h"
#include "frontend/listing/text_area.h"

#include <cstdint>
#include <memory>
#include <optional>

class QMenu;

namespace nimbrel {

class CNimbrelApp;
class find_bar;

class code_view : public TextEdit::text_area, public CPersistentView {
    Q_OBJECT
public:
    code_view(CNimbrelApp& app, std::shared_ptr<document> shown, QWidget* parent = nullptr);

    // --- CPersistentView: the scroll origin in pixels.
    QPoint scroll_origin() const override;
    QSize visible_extent() const override;
    void set_scroll_origin(QPoint origin) override;
    // Find PC, Toggle Breakpoint and Run to Cursor (the caret line), Find and Go to.
    bool handle_command(int id) override;
    bool command_available(int id) const override;

    // Brings the program counter's line into view when it lies outside the middle half of the window;
    // false when no line carries the program counter.
    virtual bool find_pc();
    // The address of the caret line, when that line has one.
    std::optional<std::uint32_t> caret_address() const;
    // Whether a breakpoint may be set from these lines: not from a listing of another program than the
    // loaded one (its addresses are that program's).
    bool takes_breakpoints() const;
    // Puts the caret on the line of the address, or the last one before it; false when the text holds
    // no line that close.
    bool show_address(std::uint32_t address);
    // Puts the caret on the next line (or the previous one) holding the text in any case, wrapping
    // around; false when no line holds it.
    bool find_text(const QString& text, bool backwards);
    // Puts the caret on the line of the address (a number or a label); false with the reason in
    // `answer` when it names nothing or no line here holds it.
    bool go_to(const QString& text, QString& answer);
    find_bar* search_bar() const { return find_bar_; }
    // The context menu as last opened (null until then).
    QMenu* context_menu() const { return context_menu_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The room a bar above the text takes (the listing's reload bar); the find bar goes below.
    virtual int top_bar_height() const { return 0; }
    virtual void place_top_bar(int) {}
    void place_bars();
    // F9 or Ctrl+F10 on a line without code: the status bar says why nothing happened.
    void say_no_address(const char* what);

    CNimbrelApp& app_;

private:
    void open_find_bar(int mode);

    find_bar* find_bar_ = nullptr;
    QMenu* context_menu_ = nullptr;
    // The PC's line the window last brought into view (-1 once the user scrolled), and whether the
    // window is scrolling for it now.
    int followed_line_ = -1;
    bool placing_pc_ = false;
};

} // namespace nimbrel
