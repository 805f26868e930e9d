#include "frontend/listing/cnimbrel_view.h"

#include "frontend/main_frame.h"
#include "frontend/nimbrel_app.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace nimbrel {

namespace {

constexpr int reload_listing = 33015;

} // namespace

CNimbrelView::CNimbrelView(CNimbrelApp& app, std::shared_ptr<CNimbrelDoc> shown, QWidget* parent)
    : code_view(app, shown, parent), doc_(std::move(shown)) {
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

QSize CNimbrelView::sizeHint() const {
    // Wide enough for the longest line with its comment (the window is cut to the area where it opens),
    // never narrower than a line of code with a short comment.
    const int frame = 2 * frameWidth();
    const int columns = std::max(84, (buffer() ? buffer()->longest_line() : 0) + 2);
    // Measured in the text's own font: its advance is fractional, and a rounded one falls short on long
    // lines.
    int text_width = columns * character_width();
    if (const TextEdit::GProperty* text = find_style("DEFAULT")) {
        text_width =
            std::max(text_width,
                     static_cast<int>(std::ceil(
                         QFontMetricsF(text->font).horizontalAdvance(QString(columns, QLatin1Char('0'))))));
    }
    return {gutter_width() + text_width + verticalScrollBar()->sizeHint().width() + frame,
            30 * line_height() + horizontalScrollBar()->sizeHint().height() + frame};
}

// A listing opened while the target is connected opens at the program counter's line.
void CNimbrelView::showEvent(QShowEvent* event) {
    code_view::showEvent(event);
    if (!shown_once_) {
        shown_once_ = true;
        if (app_.model().initialised() && app_.model().is_connected()) {
            find_pc();
        }
    }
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

int CNimbrelView::top_bar_height() const {
    return reload_bar_ && reload_bar_->isVisible() ? reload_bar_->sizeHint().height() : 0;
}

void CNimbrelView::place_top_bar(int height) {
    if (height > 0) {
        const int frame = frameWidth();
        reload_bar_->setGeometry(frame, frame, width() - 2 * frame, height);
    }
}

} // namespace nimbrel
