#include "frontend/listing/cnimbrel_view.h"

#include "config/errorclass.h"
#include "frontend/command_table.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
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
    if (id == command_id::find_pc) {
        find_pc();
        return true;
    }
    return false;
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
        doc_->buffer().toggle_breakpoint(line);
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
    place_reload_bar();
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
            setViewportMargins(0, 0, 0, 0);
            if (CMainFrame* frame = app_.main_frame()) {
                frame->run_command(reload_listing);
            }
        });
        connect(dismiss, &QToolButton::clicked, this, [this] {
            reload_bar_->hide();
            setViewportMargins(0, 0, 0, 0);
        });
    }
    reload_bar_->show();
    setViewportMargins(0, reload_bar_->sizeHint().height(), 0, 0);
    place_reload_bar();
}

void CNimbrelView::place_reload_bar() {
    if (reload_bar_ && reload_bar_->isVisible()) {
        int frame = frameWidth();
        reload_bar_->setGeometry(frame, frame, width() - 2 * frame, reload_bar_->sizeHint().height());
    }
}

} // namespace nimbrel
