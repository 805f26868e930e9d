#include "frontend/listing/text_area.h"

#include "frontend/listing/gutter_images.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace TextEdit {

namespace {

constexpr int tab_width = 8;

QString expand_tabs(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (!shown.contains('\t')) {
        return shown;
    }
    QString expanded;
    for (QChar c : shown) {
        if (c == '\t') {
            expanded.append(QString(tab_width - expanded.size() % tab_width, ' '));
        } else {
            expanded.append(c);
        }
    }
    return expanded;
}

// The colour, made lighter or darker until it stands out from the background (a palette's link blue is
// dark on a dark palette that does not set it).
QColor readable_on(QColor colour, const QColor& background) {
    constexpr int least_difference = 110;
    const int ground = background.lightness();
    if (std::abs(colour.lightness() - ground) >= least_difference) {
        return colour;
    }
    const int wanted = ground < 128 ? std::min(255, ground + least_difference + 40)
                                    : std::max(0, ground - least_difference - 40);
    return QColor::fromHsl(colour.hslHue(), colour.hslSaturation(), wanted);
}

} // namespace

text_area::text_area(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    gutter_images_ = gutter_images();
    greyed_gutter_images_ = gutter_images(true);
    build_styles();
}

text_area::~text_area() {
    set_buffer(nullptr);
}

void text_area::set_buffer(Textbuffer* buffer) {
    if (buffer_) {
        buffer_->detach_viewport(this);
    }
    buffer_ = buffer;
    if (buffer_) {
        buffer_->attach_viewport(this);
    }
    build_styles();
    refresh();
}

const GProperty* text_area::find_style(const std::string& name) const {
    auto found = styles_.find(name);
    return found == styles_.end() ? nullptr : &found->second;
}

int text_area::gutter_width() const {
    const GProperty* gutter = find_style(gutter_style);
    return gutter && buffer_ && buffer_->line_count() > 0 && buffer_->line(0).gutter()
               ? gutter->cell_size.width()
               : 0;
}

void text_area::build_styles() {
    styles_.clear();
    QFont font("Courier New");
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    GProperty text{false, font, palette().color(QPalette::Text), palette().color(QPalette::Base), {}};
    styles_[default_style] = text;
    QFontMetrics metrics(font);
    line_height_ = metrics.height() + metrics.leading();
    ascent_ = metrics.ascent();
    character_width_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    if (buffer_ && buffer_->parser()) {
        GProperty address = text;
        address.text_colour = readable_on(palette().color(QPalette::Link), text.background);
        styles_[address_style] = address;
        GProperty gutter;
        gutter.gutter = true;
        gutter.background = text.background;
        gutter.cell_size = QSize(gutter_cell_size, gutter_cell_size);
        styles_[gutter_style] = gutter;
        // The gutter image must fit the line; the text is centred in the taller line.
        if (line_height_ < gutter_cell_size) {
            ascent_ += (gutter_cell_size - line_height_) / 2;
            line_height_ = gutter_cell_size;
        }
    }
}

QRect text_area::line_rect(int index) const {
    int top = index * line_height_ - verticalScrollBar()->value();
    return {0, top, viewport()->width(), line_height_};
}

int text_area::line_at(int y) const {
    if (!buffer_ || y < 0) {
        return -1;
    }
    int index = (y + verticalScrollBar()->value()) / line_height_;
    return index < buffer_->line_count() ? index : -1;
}

void text_area::ensure_layout() {
    layout_pending_ = false;
    int lines = buffer_ ? buffer_->line_count() : 0;
    int longest = buffer_ ? buffer_->longest_line() : 0;
    QSize visible = viewport()->size();
    int content_height = lines * line_height_;
    int content_width = gutter_width() + (longest + 1) * character_width_;
    verticalScrollBar()->setRange(0, std::max(0, content_height - visible.height()));
    verticalScrollBar()->setPageStep(visible.height());
    verticalScrollBar()->setSingleStep(line_height_);
    horizontalScrollBar()->setRange(0, std::max(0, content_width - visible.width()));
    horizontalScrollBar()->setPageStep(visible.width());
    horizontalScrollBar()->setSingleStep(character_width_);
}

void text_area::schedule_layout() {
    if (!layout_pending_) {
        layout_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            if (layout_pending_) {
                ensure_layout();
                viewport()->update();
            }
        });
    }
}

void text_area::line_inserted(int index) {
    schedule_layout();
    if (line_rect(index).intersects(viewport()->rect())) {
        viewport()->update();
    }
}

// Lines dropped above keep the lines on screen where they are (the console drops its oldest lines).
void text_area::lines_removed(int first, int count) {
    int value = verticalScrollBar()->value();
    int removed_above = std::min(count, std::max(0, value / line_height_ - first));
    ensure_layout();
    verticalScrollBar()->setValue(value - removed_above * line_height_);
    viewport()->update();
}

void text_area::line_changed(int index) {
    QRect changed = line_rect(index);
    if (changed.intersects(viewport()->rect())) {
        viewport()->update(changed);
    }
}

void text_area::refresh() {
    ensure_layout();
    viewport()->update();
}

void text_area::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    ensure_layout();
}

void text_area::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        build_styles();
        refresh();
    }
}

int text_area::paint_text(QPainter& painter, const GProperty& style, const std::string& text, int x, int y) {
    QString shown = expand_tabs(text);
    int width = static_cast<int>(shown.size()) * character_width_;
    if (x + width > 0 && x < viewport()->width()) {
        painter.fillRect(x, y, width, line_height_, style.background);
        painter.setPen(style.text_colour);
        painter.setFont(style.font);
        painter.drawText(x, y + ascent_, shown);
    }
    return width;
}

void text_area::paintEvent(QPaintEvent* event) {
    if (layout_pending_) {
        ensure_layout();
    }
    QPainter painter(viewport());
    const GProperty& plain = styles_.at(default_style);
    painter.fillRect(event->rect(), plain.background);
    if (!buffer_ || buffer_->line_count() == 0) {
        return;
    }
    int top = verticalScrollBar()->value();
    int left = -horizontalScrollBar()->value();
    int first = std::max(0, (event->rect().top() + top) / line_height_);
    int last = std::min(buffer_->line_count() - 1, (event->rect().bottom() + top) / line_height_);
    const auto& images = buffer_->program_counter_greyed() ? greyed_gutter_images_ : gutter_images_;
    for (int index = first; index <= last; ++index) {
        int y = index * line_height_ - top;
        int x = left;
        for (const GText& segment : buffer_->line(index).segments()) {
            if (const Guttertext* cell = std::get_if<Guttertext>(&segment)) {
                const GProperty* style = find_style(cell->style);
                QSize size = style ? style->cell_size : QSize(gutter_cell_size, gutter_cell_size);
                painter.drawPixmap(x, y + (line_height_ - size.height()) / 2,
                                   images[static_cast<std::size_t>(cell->image_index())]);
                x += size.width();
            } else {
                const Text& run = std::get<Text>(segment);
                const GProperty* style = find_style(run.style);
                x += paint_text(painter, style ? *style : plain, run.text, x, y);
            }
        }
    }
}

} // namespace TextEdit
