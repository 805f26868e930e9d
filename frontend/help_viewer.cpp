/*
 * Shows the local HTML help in a non-modal dialog around a QTextBrowser. The Back and Forward
 * buttons follow the browser's history availability. The find field searches the current page and
 * wraps around once. Each change of page updates the title, rescales sized images smoothly for the
 * screen's pixel ratio, and clears the find result. place_beside fits the dialog into the screen
 * on whichever side of the main window has more free room.
 */
#include "frontend/help_viewer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbrel {

QString help_contents_page() {
    // The path is resolved from the executable's directory, one level up and then into share/doc.
    return QDir(QApplication::applicationDirPath()).absoluteFilePath("../share/doc/q8tools/nimbrel.html");
}

help_viewer::help_viewer(QString contents_page, QWidget* parent)
    : QDialog(parent), contents_page_(std::move(contents_page)) {
    setObjectName("HelpViewer");
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    browser_ = new QTextBrowser(this);
    // Web addresses go to the desktop; the pages' own links stay here.
    browser_->setOpenExternalLinks(true);
    back_ = new QPushButton("Back", this);
    forward_ = new QPushButton("Forward", this);
    auto* contents = new QPushButton("Contents", this);
    // Without auto-default none of these buttons would be pressed by Enter in the find field.
    for (QPushButton* button : {back_, forward_, contents}) {
        button->setAutoDefault(false);
    }
    back_->setEnabled(false);
    forward_->setEnabled(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Enter belongs to the Find field: it never closes the window.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    auto* bar = new QHBoxLayout;
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addWidget(contents);
    bar->addStretch(1);
    find_ = new QLineEdit(this);
    find_->setObjectName("HelpFind");
    find_->setPlaceholderText("Find in page (Ctrl+F)");
    find_->setClearButtonEnabled(true);
    // The field is sized to hold about 28 average characters in its own font.
    find_->setMinimumWidth(find_->fontMetrics().averageCharWidth() * 28);
    find_result_ = new QLabel(this);
    bar->addWidget(find_result_);
    bar->addWidget(find_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(browser_, 1);
    layout->addWidget(buttons);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(contents, &QPushButton::clicked, this, &help_viewer::show_contents);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QString("nimbrel Help") : "nimbrel Help - " + title);
        // Images have to be rescaled on every page load, because each page brings its own
        // resources.
        smooth_scaled_images();
        find_result_->clear();
    });
    // Enter in the field finds the next match (not the dialog's default button), Shift+Enter the one before.
    connect(find_, &QLineEdit::returnPressed, this, [this] {
        // Shift is read at the moment Enter is handled, so Shift+Enter searches backward through
        // the same path.
        find_text(find_->text(), (QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0);
    });
    connect(find_, &QLineEdit::textEdited, find_result_, &QLabel::clear);
    auto* find_key = new QShortcut(QKeySequence::Find, this);
    connect(find_key, &QShortcut::activated, this, [this] {
        find_->setFocus();
        find_->selectAll();
    });
    // Wide enough for the pages' tables, within the screen.
    QSize size(960, 760);
    // The size is bounded to 90% of the available screen. For example, on a 1280x720 area the
    // bound is 1152x648, so the dialog opens at 960x648.
    if (const QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    }
    resize(size);
    // This runs after the connections above, so the first page load already triggers the title and
    // image handling.
    show_contents();
}

bool help_viewer::find_text(const QString& text, bool backward) {
    if (text.isEmpty()) {
        find_result_->clear();
        return false;
    }
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = browser_->find(text, flags);
    if (!found) {
        // From the other end of the page once: the search wraps.
        QTextCursor cursor = browser_->textCursor();
        // Only one retry is made, from the start going forward or from the end going backward, so
        // a match behind the cursor is still found. "Not found" appears only when both tries fail.
        cursor.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        browser_->setTextCursor(cursor);
        found = browser_->find(text, flags);
    }
    find_result_->setText(found ? QString() : QString("Not found"));
    return found;
}

void help_viewer::place_beside(const QWidget& main) {
    const QScreen* screen = main.screen() ? main.screen() : QApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QRect occupied = main.frameGeometry();
    // The frame the window manager adds around this window, as far as known before it is shown.
    const QSize decoration = main.frameGeometry().size() - main.geometry().size();
    const int room_right = available.right() - occupied.right();
    const int room_left = occupied.left() - available.left();
    // Ties go to the right side.
    const bool right = room_right >= room_left;
    const int room = std::max(room_right, room_left) - decoration.width();
    // Never narrower than a readable page: then it overlaps the main window's edge instead.
    const int least = std::min(available.width() - decoration.width(), 640);
    QSize size = this->size();
    size.setWidth(std::clamp(room, least, size.width()));
    size.setHeight(std::min(size.height(), available.height() - decoration.height()));
    resize(size);
    // QRect::right is left plus width minus 1, hence the +1. In the example, x is 1919 - 704 - 16
    // + 1 = 1200, which is just past the main window.
    const int x = right ? available.right() - size.width() - decoration.width() + 1 : available.left();
    // The top stays level with the main window, but is pushed up or down so the whole frame fits
    // on the screen.
    const int y = std::clamp(occupied.top(), available.top(),
                             available.bottom() - size.height() - decoration.height() + 1);
    move(x, y);
}

void help_viewer::smooth_scaled_images() {
    QTextDocument* page = browser_->document();
    const qreal ratio = devicePixelRatioF();
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (!format.isImageFormat()) {
                continue;
            }
            const QTextImageFormat image_format = format.toImageFormat();
            // Only images with a width or height set in the page are scaled; the others are drawn
            // at their natural size.
            if (image_format.width() <= 0 && image_format.height() <= 0) {
                continue;
            }
            // The page looks its resources up by their address resolved against the page's own.
            const QUrl name = page->baseUrl().resolved(QUrl(image_format.name()));
            const QImage image = page->resource(QTextDocument::ImageResource, name).value<QImage>();
            // The document's cached resource is tried first; otherwise the browser loads the
            // file's bytes for the same address.
            const QImage source =
                image.isNull() ? QImage::fromData(
                                     browser_->loadResource(QTextDocument::ImageResource, name).toByteArray())
                               : image;
            if (source.isNull()) {
                continue;
            }
            QSizeF shown(image_format.width(), image_format.height());
            if (shown.width() <= 0) {
                // A missing dimension keeps the source's aspect ratio. For a source of 800x400
                // with width 200, the height becomes 100, and at pixel ratio 2 the target is
                // 400x200.
                shown.setWidth(shown.height() * source.width() / source.height());
            } else if (shown.height() <= 0) {
                shown.setHeight(shown.width() * source.height() / source.width());
            }
            const QSize pixels = (shown * ratio).toSize();
            // A copy that was already scaled has exactly this size, so reloading the same page
            // does not scale it a second time.
            if (pixels.isEmpty() || pixels == source.size()) {
                continue;
            }
            QImage scaled = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Setting the ratio makes the copy draw at the shown size, not at its pixel size.
            scaled.setDevicePixelRatio(ratio);
            page->addResource(QTextDocument::ImageResource, name, scaled);
        }
    }
}

void help_viewer::show_contents() {
    // The contents page is always loaded as a local file address.
    browser_->setSource(QUrl::fromLocalFile(contents_page_));
    browser_->setFocus();
}

} // namespace nimbrel
