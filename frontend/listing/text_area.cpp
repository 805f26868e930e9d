#include "frontend/listing/text_area.h"

#include "frontend/listing/gutter_images.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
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
    GProperty fault = text;
    fault.text_colour = readable_on(QColor(0xC0, 0x00, 0x00), text.background);
    styles_[fault_style] = fault;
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
    if (buffer_ && caret_line_ >= buffer_->line_count()) {
        caret_line_ = buffer_->line_count() - 1;
    }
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

int text_area::paint_text(QPainter& painter, const GProperty& style, const std::string& text, int x, int y,
                          const QColor* line_background) {
    QString shown = expand_tabs(text);
    int width = static_cast<int>(shown.size()) * character_width_;
    if (x + width > 0 && x < viewport()->width()) {
        painter.fillRect(x, y, width, line_height_, line_background ? *line_background : style.background);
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
    const QColor caret = caret_background();
    for (int index = first; index <= last; ++index) {
        int y = index * line_height_ - top;
        int x = left;
        const QColor* line_background = nullptr;
        if (index == caret_line_) {
            line_background = &caret;
            painter.fillRect(0, y, viewport()->width(), line_height_, caret);
        }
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
                x += paint_text(painter, style ? *style : plain, run.text, x, y, line_background);
            }
        }
        if (index == match_line_ && match_length_ > 0) {
            QColor mark = palette().color(QPalette::Highlight);
            mark.setAlpha(110);
            const int from = left + text_x(index, match_column_);
            painter.fillRect(from, y, left + text_x(index, match_column_ + match_length_) - from,
                             line_height_, mark);
        }
        if (const Guttertext* cell = buffer_->line(index).gutter();
            cell && cell->shown_program_counter && buffer_->stopped_at_halt()) {
            // The board's PC is past the HALT; this line is where the target stopped. Drawn over the
            // line's background without a fill of its own, so the text before it keeps its last glyph.
            QFont note = plain.font;
            note.setItalic(true);
            painter.setFont(note);
            painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
            painter.drawText(x + 2 * character_width_, y + ascent_, QStringLiteral("<- stopped at HALT"));
        }
        if (index == caret_line_ && hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(0, y, viewport()->width() - 1, line_height_ - 1);
        }
    }
}

// A pale tint of the selection colour over the text's background: the text stays readable in its own
// colours on light and dark palettes.
QColor text_area::caret_background() const {
    const QColor base = palette().color(QPalette::Base);
    const QColor mark = palette().color(QPalette::Highlight);
    constexpr double share = 0.3;
    return QColor::fromRgbF(static_cast<float>(base.redF() * (1 - share) + mark.redF() * share),
                            static_cast<float>(base.greenF() * (1 - share) + mark.greenF() * share),
                            static_cast<float>(base.blueF() * (1 - share) + mark.blueF() * share));
}

void text_area::set_caret_enabled(bool enabled) {
    caret_enabled_ = enabled;
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (!enabled && caret_line_ >= 0) {
        int old = caret_line_;
        caret_line_ = -1;
        line_changed(old);
    }
}

int text_area::text_x(int index, int column) const {
    if (!buffer_ || index < 0 || index >= buffer_->line_count()) {
        return 0;
    }
    const GProperty& plain = styles_.at(default_style);
    int x = 0;
    for (const GText& segment : buffer_->line(index).segments()) {
        if (const Guttertext* cell = std::get_if<Guttertext>(&segment)) {
            const GProperty* style = find_style(cell->style);
            x += style ? style->cell_size.width() : gutter_cell_size;
            continue;
        }
        const Text& run = std::get<Text>(segment);
        const GProperty* style = find_style(run.style);
        const QFontMetrics metrics((style ? *style : plain).font);
        const int length = static_cast<int>(run.text.size());
        if (column <= length) {
            return x + metrics.horizontalAdvance(QString::fromStdString(run.text.substr(0, column)));
        }
        x += metrics.horizontalAdvance(QString::fromStdString(run.text));
        column -= length;
    }
    return x;
}

void text_area::set_match(int line, int column, int length) {
    const int old = match_line_;
    match_line_ = line;
    match_column_ = std::max(0, column);
    match_length_ = std::max(0, length);
    if (old >= 0 && old != line) {
        line_changed(old);
    }
    if (line < 0) {
        return;
    }
    line_changed(line);
    ensure_layout();
    // Sideways too: a match far right in a long comment is scrolled to.
    QScrollBar* bar = horizontalScrollBar();
    const int from = text_x(line, match_column_);
    const int to = text_x(line, match_column_ + match_length_);
    if (from < bar->value() || to > bar->value() + viewport()->width()) {
        bar->setValue(std::max(0, from - viewport()->width() / 4));
    }
}

void text_area::set_caret_line(int index) {
    if (!caret_enabled_ || !buffer_ || buffer_->line_count() == 0) {
        return;
    }
    index = std::clamp(index, 0, buffer_->line_count() - 1);
    if (match_line_ >= 0 && index != match_line_) {
        set_match(-1, 0, 0);
    }
    int old = caret_line_;
    caret_line_ = index;
    if (old != index) {
        if (old >= 0) {
            line_changed(old);
        }
        line_changed(index);
    }
    ensure_layout();
    QScrollBar* bar = verticalScrollBar();
    int line_top = index * line_height_;
    if (line_top < bar->value()) {
        bar->setValue(line_top);
    } else if (line_top + line_height_ > bar->value() + viewport()->height()) {
        bar->setValue(line_top + line_height_ - viewport()->height());
    }
    if (old != index) {
        emit caret_moved(index);
    }
}

void text_area::show_line(int index) {
    ensure_layout();
    int view_height = viewport()->height();
    int line_top = index * line_height_;
    QScrollBar* bar = verticalScrollBar();
    int distance = line_top - bar->value();
    if (distance < view_height / 4 || distance > 3 * view_height / 4) {
        bar->setValue(std::clamp(line_top - view_height / 2, 0, bar->maximum()));
    }
}

void text_area::keyPressEvent(QKeyEvent* event) {
    if (!caret_enabled_ || !buffer_ || buffer_->line_count() == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int page = std::max(1, viewport()->height() / line_height_ - 1);
    const int from = std::max(caret_line_, 0);
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Up:
        set_caret_line(caret_line_ < 0 ? 0 : from - 1);
        break;
    case Qt::Key_Down:
        set_caret_line(caret_line_ < 0 ? 0 : from + 1);
        break;
    case Qt::Key_PageUp:
        set_caret_line(from - page);
        break;
    case Qt::Key_PageDown:
        set_caret_line(from + page);
        break;
    case Qt::Key_Home:
        if (control) {
            set_caret_line(0);
        } else {
            horizontalScrollBar()->setValue(0);
        }
        break;
    case Qt::Key_End:
        if (control) {
            set_caret_line(buffer_->line_count() - 1);
        } else {
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        }
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void text_area::mousePressEvent(QMouseEvent* event) {
    if (caret_enabled_ && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
        if (int line = line_at(static_cast<int>(event->position().y())); line >= 0) {
            set_caret_line(line);
        }
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void text_area::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (caret_line_ >= 0) {
        line_changed(caret_line_);
    }
}

void text_area::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    if (caret_line_ >= 0) {
        line_changed(caret_line_);
    }
}

} // namespace TextEdit
