// The listing window: a text area over a CNimbrelDoc with a caret line the keys and clicks move; the
// gutter double click and F9 set or clear the breakpoint of a line's address; it follows the program
// counter (Find PC), finds text (Ctrl+F) and goes to an address or label (Ctrl+G), offers its commands
// in a context menu and offers Reload Listing when its file changes on disk.
#pragma once

#include "frontend/document.h"
#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/listing/text_area.h"

#include <QFileSystemWatcher>

#include <memory>

#include <cstdint>
#include <optional>

class QFrame;
class QMenu;

namespace nimbrel {

class CNimbrelApp;
class find_bar;

class CNimbrelView : public TextEdit::text_area, public CPersistentView {
    Q_OBJECT
public:
    CNimbrelView(CNimbrelApp& app, std::shared_ptr<CNimbrelDoc> shown, QWidget* parent = nullptr);
    ~CNimbrelView() override;

    CNimbrelDoc& doc() const { return *doc_; }

    // --- CPersistentView: the scroll origin in pixels.
    QPoint scroll_origin() const override;
    QSize visible_extent() const override;
    void set_scroll_origin(QPoint origin) override;
    // Find PC, Toggle Breakpoint (the caret line), Find and Go to.
    bool handle_command(int id) override;
    bool command_available(int id) const override;

    // Room for a listing line of the assembler (about 84 characters) and 30 lines: a new window opens
    // at a size one can read.
    QSize sizeHint() const override;

    // Brings the program counter's line into view when it lies outside the middle half of the window;
    // false when no line carries the program counter.
    bool find_pc();
    // The bar offering Reload Listing after the file changed on disk (null until then).
    QFrame* reload_bar() const { return reload_bar_; }

    // The address of the caret line, when that line has one.
    std::optional<std::uint32_t> caret_address() const;
    // Puts the caret on the next line (or the previous one) holding the text in any case, wrapping
    // around; false when no line holds it.
    bool find_text(const QString& text, bool backwards);
    // Puts the caret on the line of the address (a number or a label); false with the reason in
    // `answer` when it names nothing or no line of this listing holds it.
    bool go_to(const QString& text, QString& answer);
    find_bar* search_bar() const { return find_bar_; }
    // The context menu as last opened (null until then).
    QMenu* context_menu() const { return context_menu_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void file_changed();
    void folder_changed();
    void show_reload_bar();
    void place_bars();
    void open_find_bar(int mode);

    CNimbrelApp& app_;
    std::shared_ptr<CNimbrelDoc> doc_;
    QFileSystemWatcher watcher_;
    QFrame* reload_bar_ = nullptr;
    find_bar* find_bar_ = nullptr;
    QMenu* context_menu_ = nullptr;
    bool shown_once_ = false;
};

} // namespace nimbrel
