// The listing window: a text area over a CNimbrelDoc whose gutter double click sets or clears the
// breakpoint of the line's address, which follows the program counter (Find PC) and which offers Reload
// Listing when its file changes on disk.
#pragma once

#include "frontend/document.h"
#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/listing/text_area.h"

#include <QFileSystemWatcher>

#include <memory>

class QFrame;

namespace nimbrel {

class CNimbrelApp;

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
    // Find PC; the breakpoint commands of the menus are not the listing's.
    bool handle_command(int id) override;

    // Room for a listing line of the assembler (about 84 characters) and 30 lines: a new window opens
    // at a size one can read.
    QSize sizeHint() const override;

    // Brings the program counter's line into view when it lies outside the middle half of the window;
    // false when no line carries the program counter.
    bool find_pc();
    // The bar offering Reload Listing after the file changed on disk (null until then).
    QFrame* reload_bar() const { return reload_bar_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void file_changed();
    void folder_changed();
    void show_reload_bar();
    void place_reload_bar();

    CNimbrelApp& app_;
    std::shared_ptr<CNimbrelDoc> doc_;
    QFileSystemWatcher watcher_;
    QFrame* reload_bar_ = nullptr;
    bool shown_once_ = false;
};

} // namespace nimbrel
