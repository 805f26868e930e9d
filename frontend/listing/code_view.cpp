#include "frontend/listing/code_view.h"

#include "config/errorclass.h"
#include "frontend/command_table.h"
#include "frontend/emulatormodel.h"
#include "frontend/listing/find_bar.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"
#include "frontend/views/debug_actions.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStatusBar>

namespace nimbrel {

code_view::code_view(CNimbrelApp& app, std::shared_ptr<document> shown, QWidget* parent)
    : text_area(parent), CPersistentView(std::move(shown)), app_(app) {
    set_caret_enabled(true);
    find_bar_ = new find_bar(this);
    find_bar_->on_submit = [this](find_bar::mode how, const QString& text, bool backwards) {
        if (how == find_bar::mode::find) {
            find_bar_->set_answer(find_text(text, backwards) ? QString() : QString("not found"));
        } else {
            QString answer;
            go_to(text, answer);
            find_bar_->set_answer(answer);
        }
    };
    find_bar_->on_close = [this] {
        place_bars();
        setFocus(Qt::OtherFocusReason);
    };
    // F9 and Ctrl+F10 right after a click act on the new line: the menus follow the caret at once
    // rather than at the next idle update.
    connect(this, &text_area::caret_moved, this, [this] {
        if (CMainFrame* frame = app_.main_frame()) {
            frame->update_command_ui();
        }
    });
    // Every code window follows the program counter after each stop, download and reset (the
    // registers are read back then), whichever window is active.
    if (app_.model().initialised()) {
        connect(&app_.model(), &emulatormodel::find_pc_requested, this, [this] { find_pc(); });
    }
    // The user scrolling away ends the following until the next stop.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!placing_pc_) {
            followed_line_ = -1;
        }
    });
}

QPoint code_view::scroll_origin() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QSize code_view::visible_extent() const {
    return viewport()->size();
}

void code_view::set_scroll_origin(QPoint origin) {
    ensure_layout();
    horizontalScrollBar()->setValue(origin.x());
    verticalScrollBar()->setValue(origin.y());
}

namespace {

constexpr const char* not_loaded_text =
    "This listing is not the loaded program's: its lines take no breakpoints";

} // namespace

bool code_view::handle_command(int id) {
    switch (id) {
    case command_id::find_pc:
        find_pc();
        return true;
    case command_id::toggle_breakpoint:
        if (!takes_breakpoints()) {
            if (CMainFrame* frame = app_.main_frame()) {
                frame->statusBar()->showMessage(not_loaded_text, 5000);
            }
            return true;
        }
        if (auto address = caret_address()) {
            toggle_breakpoint(app_.model(), app_.session(), *address);
            return true;
        }
        say_no_address("a breakpoint");
        return true;
    case command_id::run_to_cursor:
        if (auto address = caret_address()) {
            app_.model().run_to(*address);
            return true;
        }
        say_no_address("Run To Cursor");
        return true;
    case command_id::find:
        open_find_bar(static_cast<int>(find_bar::mode::find));
        return true;
    case command_id::go_to:
        open_find_bar(static_cast<int>(find_bar::mode::go_to));
        return true;
    default:
        return false;
    }
}

bool code_view::command_available(int id) const {
    switch (id) {
    // On a line without code the key still answers: it says why nothing happens.
    case command_id::toggle_breakpoint:
        return app_.model().is_connected();
    case command_id::run_to_cursor:
        return app_.model().run_allowed();
    case command_id::find:
    case command_id::go_to:
        return true;
    default:
        return false;
    }
}

void code_view::say_no_address(const char* what) {
    if (CMainFrame* frame = app_.main_frame()) {
        frame->statusBar()->showMessage(QString("Line %1 holds no code, so it has no address for %2: put the "
                                                "caret on a line with an address")
                                            .arg(caret_line() + 1)
                                            .arg(what));
    }
}

bool code_view::find_pc() {
    if (!buffer()) {
        return false;
    }
    int pc = buffer()->get_pc();
    auto index = pc < 0 ? std::nullopt : buffer()->line_of_address(pc);
    if (!index) {
        return false;
    }
    placing_pc_ = true;
    show_line(*index);
    placing_pc_ = false;
    followed_line_ = *index;
    return true;
}

bool code_view::takes_breakpoints() const {
    const TextEdit::Textbuffer* text = buffer();
    return text && (!text->owner() || text->owner()->shows_program_counter());
}

std::optional<std::uint32_t> code_view::caret_address() const {
    const TextEdit::Textbuffer* text = buffer();
    int line = caret_line();
    if (!text || line < 0 || line >= text->line_count()) {
        return std::nullopt;
    }
    const TextEdit::Guttertext* cell = text->line(line).gutter();
    if (!cell || !cell->has_address) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(cell->address);
}

bool code_view::find_text(const QString& text, bool backwards) {
    const TextEdit::Textbuffer* lines = buffer();
    const int count = lines ? lines->line_count() : 0;
    if (text.isEmpty() || count == 0) {
        return false;
    }
    const int start = std::max(caret_line(), backwards ? 0 : -1);
    for (int step = 1; step <= count; ++step) {
        int index = ((backwards ? start - step : start + step) % count + count) % count;
        const int column =
            QString::fromStdString(lines->line_text(index)).indexOf(text, 0, Qt::CaseInsensitive);
        if (column >= 0) {
            set_caret_line(index);
            show_line(index);
            set_match(index, column, static_cast<int>(text.size()));
            return true;
        }
    }
    return false;
}

bool code_view::show_address(std::uint32_t address) {
    if (!buffer()) {
        return false;
    }
    const auto& lines = buffer()->address_map();
    const int wanted = static_cast<int>(address);
    // The line of the address, else the last line before it (an address inside an instruction).
    auto found = lines.upper_bound(wanted);
    if (found == lines.begin() || (found == lines.end() && wanted - std::prev(found)->first >= 8)) {
        return false;
    }
    --found;
    set_caret_line(found->second);
    show_line(found->second);
    return true;
}

bool code_view::go_to(const QString& text, QString& answer) {
    auto address = resolve_address(app_.model(), text.toStdString());
    if (!address) {
        answer = "names no address";
        return false;
    }
    if (!show_address(*address)) {
        answer = QString::asprintf("%04Xh is not shown here", static_cast<unsigned>(*address));
        return false;
    }
    answer.clear();
    return true;
}

void code_view::open_find_bar(int mode) {
    find_bar_->open(static_cast<find_bar::mode>(mode));
    place_bars();
}

void code_view::mouseDoubleClickEvent(QMouseEvent* event) {
    int x = static_cast<int>(event->position().x()) + horizontalScrollBar()->value();
    int line = line_at(static_cast<int>(event->position().y()));
    if (event->button() != Qt::LeftButton || line < 0 || x >= gutter_width()) {
        text_area::mouseDoubleClickEvent(event);
        return;
    }
    if (!takes_breakpoints()) {
        if (CMainFrame* frame = app_.main_frame()) {
            frame->statusBar()->showMessage(not_loaded_text, 5000);
        }
        event->accept();
        return;
    }
    try {
        if (const TextEdit::Guttertext* cell = buffer()->line(line).gutter(); cell && cell->has_address) {
            toggle_breakpoint(app_.model(), app_.session(), static_cast<std::uint32_t>(cell->address));
        }
    } catch (const Errorclass& error) {
        report_error(app_.boxes(), error);
    }
    event->accept();
}

void code_view::contextMenuEvent(QContextMenuEvent* event) {
    CMainFrame* frame = app_.main_frame();
    if (!frame) {
        return;
    }
    // The menu acts on the line under the pointer; from the keyboard, on the caret line.
    if (event->reason() == QContextMenuEvent::Mouse) {
        if (int line = line_at(event->pos().y()); line >= 0) {
            set_caret_line(line);
        }
    } else if (caret_line() < 0) {
        set_caret_line(line_at(0));
    }
    frame->update_command_ui();
    if (!context_menu_) {
        context_menu_ = new QMenu(this);
        context_menu_->setObjectName("CodeMenu");
        for (int id : {command_id::toggle_breakpoint, command_id::run_to_cursor, 0, command_id::find,
                       command_id::go_to, command_id::find_pc}) {
            if (id == 0) {
                context_menu_->addSeparator();
            } else if (QAction* action = frame->action(id)) {
                context_menu_->addAction(action);
            }
        }
    }
    context_menu_->popup(event->globalPos());
    event->accept();
}

void code_view::resizeEvent(QResizeEvent* event) {
    placing_pc_ = true;
    text_area::resizeEvent(event);
    place_bars();
    // A window sized after it followed the PC (a listing opened by a download, laid out by its frame)
    // brings the PC's line back into the middle of the new height.
    if (followed_line_ >= 0 && buffer() && buffer()->get_pc() >= 0 &&
        buffer()->line_of_address(buffer()->get_pc()) == followed_line_) {
        show_line(followed_line_);
    }
    placing_pc_ = false;
}

// A bar above the text (the listing's reload bar) and the find bar below it; the text keeps the room
// between.
void code_view::place_bars() {
    const int top = top_bar_height();
    const int bottom = find_bar_ && find_bar_->isVisible() ? find_bar_->sizeHint().height() : 0;
    setViewportMargins(0, top, 0, bottom);
    place_top_bar(top);
    if (bottom > 0) {
        // Just below the text and above the horizontal scroll bar.
        const QRect text = viewport()->geometry();
        find_bar_->setGeometry(text.left(), text.bottom() + 1, text.width(), bottom);
    }
}

} // namespace nimbrel
