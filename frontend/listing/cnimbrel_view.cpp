#include "frontend/listing/cnimbrel_view.h"

#include "config/errorclass.h"
#include "frontend/command_table.h"
#include "frontend/listing/find_bar.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"
#include "frontend/views/debug_actions.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

namespace nimbrel {

namespace {

constexpr int reload_listing = 33015;

} // namespace

CNimbrelView::CNimbrelView(CNimbrelApp& app, std::shared_ptr<CNimbrelDoc> shown, QWidget* parent)
    : text_area(parent), CPersistentView(shown), app_(app), doc_(std::move(shown)) {
    setObjectName("ListingView");
    set_buffer(&doc_->buffer());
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
    QString path = QString::fromStdString(doc_->path_name());
    watcher_.addPath(path);
    QString folder = QFileInfo(path).absolutePath();
    if (!folder.isEmpty()) {
        watcher_.addPath(folder);
    }
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { file_changed(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { folder_changed(); });
}

// The buffer lives in the document, which this view may be the last to hold.
CNimbrelView::~CNimbrelView() {
    set_buffer(nullptr);
}

QPoint CNimbrelView::scroll_origin() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QSize CNimbrelView::visible_extent() const {
    return viewport()->size();
}

void CNimbrelView::set_scroll_origin(QPoint origin) {
    ensure_layout();
    horizontalScrollBar()->setValue(origin.x());
    verticalScrollBar()->setValue(origin.y());
}

QSize CNimbrelView::sizeHint() const {
    const int frame = 2 * frameWidth();
    return {gutter_width() + 84 * character_width() + verticalScrollBar()->sizeHint().width() + frame,
            30 * line_height() + horizontalScrollBar()->sizeHint().height() + frame};
}

bool CNimbrelView::handle_command(int id) {
    switch (id) {
    case command_id::find_pc:
        find_pc();
        return true;
    case command_id::toggle_breakpoint:
        if (auto address = caret_address()) {
            toggle_breakpoint(app_.model(), app_.session(), *address);
            return true;
        }
        return false;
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

bool CNimbrelView::command_available(int id) const {
    switch (id) {
    case command_id::toggle_breakpoint:
        return caret_address().has_value() && app_.model().is_connected();
    case command_id::find:
    case command_id::go_to:
        return true;
    default:
        return false;
    }
}

std::optional<std::uint32_t> CNimbrelView::caret_address() const {
    const TextEdit::Textbuffer& buffer = doc_->buffer();
    int line = caret_line();
    if (line < 0 || line >= buffer.line_count()) {
        return std::nullopt;
    }
    const TextEdit::Guttertext* cell = buffer.line(line).gutter();
    if (!cell || !cell->has_address) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(cell->address);
}

bool CNimbrelView::find_text(const QString& text, bool backwards) {
    const TextEdit::Textbuffer& buffer = doc_->buffer();
    const int count = buffer.line_count();
    if (text.isEmpty() || count == 0) {
        return false;
    }
    const int start = std::max(caret_line(), backwards ? 0 : -1);
    for (int step = 1; step <= count; ++step) {
        int index = ((backwards ? start - step : start + step) % count + count) % count;
        if (QString::fromStdString(buffer.line_text(index)).contains(text, Qt::CaseInsensitive)) {
            set_caret_line(index);
            show_line(index);
            return true;
        }
    }
    return false;
}

bool CNimbrelView::go_to(const QString& text, QString& answer) {
    auto address = resolve_address(app_.model(), text.toStdString());
    if (!address) {
        answer = "names no address";
        return false;
    }
    const auto& lines = doc_->buffer().address_map();
    const int wanted = static_cast<int>(*address);
    // The line of the address, else the last line before it (an address inside an instruction).
    auto found = lines.upper_bound(wanted);
    const bool past_end = found == lines.end();
    if (found == lines.begin() || (past_end && wanted - std::prev(found)->first >= 8)) {
        answer = QString::asprintf("0x%04x is not in this listing", static_cast<unsigned>(*address));
        return false;
    }
    --found;
    answer.clear();
    set_caret_line(found->second);
    show_line(found->second);
    return true;
}

void CNimbrelView::open_find_bar(int mode) {
    find_bar_->open(static_cast<find_bar::mode>(mode));
    place_bars();
}

void CNimbrelView::contextMenuEvent(QContextMenuEvent* event) {
    CMainFrame* frame = app_.main_frame();
    if (!frame) {
        return;
    }
    if (event->reason() != QContextMenuEvent::Mouse && caret_line() < 0) {
        set_caret_line(line_at(0));
    }
    frame->update_command_ui();
    if (!context_menu_) {
        context_menu_ = new QMenu(this);
        context_menu_->setObjectName("ListingMenu");
        for (int id :
             {command_id::toggle_breakpoint, 0, command_id::find, command_id::go_to, command_id::find_pc}) {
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

bool CNimbrelView::find_pc() {
    TextEdit::Textbuffer& buffer = doc_->buffer();
    int pc = buffer.get_pc();
    auto index = pc < 0 ? std::nullopt : buffer.line_of_address(pc);
    if (!index) {
        return false;
    }
    ensure_layout();
    int view_height = viewport()->height();
    int line_top = *index * line_height();
    QScrollBar* bar = verticalScrollBar();
    int distance = line_top - bar->value();
    if (distance < view_height / 4 || distance > 3 * view_height / 4) {
        bar->setValue(std::clamp(line_top - view_height / 2, 0, bar->maximum()));
    }
    return true;
}

void CNimbrelView::mouseDoubleClickEvent(QMouseEvent* event) {
    int x = static_cast<int>(event->position().x()) + horizontalScrollBar()->value();
    int line = line_at(static_cast<int>(event->position().y()));
    if (event->button() != Qt::LeftButton || line < 0 || x >= gutter_width()) {
        text_area::mouseDoubleClickEvent(event);
        return;
    }
    try {
        if (const TextEdit::Guttertext* cell = doc_->buffer().line(line).gutter();
            cell && cell->has_address) {
            toggle_breakpoint(app_.model(), app_.session(), static_cast<std::uint32_t>(cell->address));
        }
    } catch (const Errorclass& error) {
        report_error(app_.boxes(), error);
    }
    event->accept();
}

// A listing opened while the target is connected opens at the program counter's line.
void CNimbrelView::showEvent(QShowEvent* event) {
    text_area::showEvent(event);
    if (!shown_once_) {
        shown_once_ = true;
        if (app_.model().initialised() && app_.model().is_connected()) {
            find_pc();
        }
    }
}

void CNimbrelView::resizeEvent(QResizeEvent* event) {
    text_area::resizeEvent(event);
    place_bars();
}

// Writers that replace the file make the watcher lose it; it is watched again while it exists.
void CNimbrelView::file_changed() {
    QString path = QString::fromStdString(doc_->path_name());
    if (QFileInfo::exists(path) && !watcher_.files().contains(path)) {
        watcher_.addPath(path);
    }
    show_reload_bar();
}

void CNimbrelView::folder_changed() {
    QString path = QString::fromStdString(doc_->path_name());
    if (QFileInfo::exists(path) && !watcher_.files().contains(path)) {
        watcher_.addPath(path);
        show_reload_bar();
    }
}

void CNimbrelView::show_reload_bar() {
    if (!reload_bar_) {
        reload_bar_ = new QFrame(this);
        reload_bar_->setObjectName("ReloadBar");
        reload_bar_->setFrameShape(QFrame::StyledPanel);
        reload_bar_->setAutoFillBackground(true);
        QPalette colours = reload_bar_->palette();
        colours.setColor(QPalette::Window, QColor(255, 244, 196));
        colours.setColor(QPalette::WindowText, Qt::black);
        reload_bar_->setPalette(colours);
        auto* row = new QHBoxLayout(reload_bar_);
        row->setContentsMargins(6, 2, 2, 2);
        row->addWidget(new QLabel("The file has changed on disk.", reload_bar_), 1);
        auto* reload = new QPushButton("Reload Listing", reload_bar_);
        reload->setObjectName("ReloadListing");
        row->addWidget(reload);
        auto* dismiss = new QToolButton(reload_bar_);
        dismiss->setObjectName("DismissReload");
        dismiss->setText("x");
        dismiss->setToolTip("Keep the listing as it is");
        row->addWidget(dismiss);
        connect(reload, &QPushButton::clicked, this, [this] {
            reload_bar_->hide();
            place_bars();
            if (CMainFrame* frame = app_.main_frame()) {
                frame->run_command(reload_listing);
            }
        });
        connect(dismiss, &QToolButton::clicked, this, [this] {
            reload_bar_->hide();
            place_bars();
        });
    }
    reload_bar_->show();
    place_bars();
}

// The reload bar sits above the text, the find bar below it; the text keeps the room between.
void CNimbrelView::place_bars() {
    const int frame = frameWidth();
    const int top = reload_bar_ && reload_bar_->isVisible() ? reload_bar_->sizeHint().height() : 0;
    const int bottom = find_bar_ && find_bar_->isVisible() ? find_bar_->sizeHint().height() : 0;
    setViewportMargins(0, top, 0, bottom);
    if (top > 0) {
        reload_bar_->setGeometry(frame, frame, width() - 2 * frame, top);
    }
    if (bottom > 0) {
        find_bar_->setGeometry(frame, height() - frame - bottom, width() - 2 * frame, bottom);
    }
}

} // namespace nimbrel
