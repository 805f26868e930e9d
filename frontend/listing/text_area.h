// A scrolling window over a Textbuffer that lays every line's segments out from left to right in the
// styles of its style table and paints only the visible lines. Listings and the engine console use it.
#pragma once

#include "frontend/listing/gutter_images.h"
#include "frontend/listing/textbuffer.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPixmap>

#include <array>
#include <map>
#include <string>

namespace TextEdit {

// One entry of the style table: a text style (font and colours) or the gutter cell.
struct GProperty {
    bool gutter = false;
    QFont font;
    QColor text_colour;
    QColor background;
    QSize cell_size; // the gutter cell
};

class text_area : public QAbstractScrollArea, public buffer_viewport {
    Q_OBJECT
public:
    explicit text_area(QWidget* parent = nullptr);
    ~text_area() override;

    // The buffer shown (null: none); the window attaches itself to it as a viewport.
    void set_buffer(Textbuffer* buffer);
    Textbuffer* buffer() const { return buffer_; }

    // "DEFAULT" always; "ADDRESS" and "GUTTER" when the buffer has a parser.
    const GProperty* find_style(const std::string& name) const;
    int line_height() const { return line_height_; }
    // Advance of one character in the text style.
    int character_width() const { return character_width_; }
    // Width of the gutter cell when the lines have one, else 0.
    int gutter_width() const;
    // The line's rectangle in viewport coordinates, and the line under a viewport y (-1: none).
    QRect line_rect(int index) const;
    int line_at(int y) const;
    // Brings the scroll ranges up to date with the buffer now (they follow by themselves soon after).
    void ensure_layout();

    // The caret line (listings have one; the console does not): drawn highlighted, moved by the arrow
    // and page keys and by a click. -1 while there is none.
    void set_caret_enabled(bool enabled);
    bool caret_enabled() const { return caret_enabled_; }
    int caret_line() const { return caret_line_; }
    // Moves the caret to the line (clamped to the text) and scrolls it into view.
    void set_caret_line(int index);
    // Scrolls so the line is visible, centred when it was outside the middle half of the window.
    void show_line(int index);
    // A found text: drawn in the selection colour over its line and scrolled into view sideways; -1 clears
    // it, and so does the caret leaving the line. Columns count the line's text, not its gutter.
    void set_match(int line, int column, int length);
    int match_line() const { return match_line_; }
    int match_column() const { return match_column_; }
    // The x of a text column of the line from the line's left edge (the gutter included).
    int text_x(int index, int column) const;

    // --- buffer_viewport
    void line_inserted(int index) override;
    void lines_removed(int first, int count) override;
    void line_changed(int index) override;
    void refresh() override;

signals:
    void caret_moved(int line);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build_styles();
    void schedule_layout();
    int paint_text(QPainter& painter, const GProperty& style, const std::string& text, int x, int y,
                   const QColor* line_background);
    QColor caret_background() const;

    Textbuffer* buffer_ = nullptr;
    std::map<std::string, GProperty> styles_;
    std::array<QPixmap, gutter_image_count> gutter_images_;
    std::array<QPixmap, gutter_image_count> greyed_gutter_images_;
    int line_height_ = 16;
    int ascent_ = 12;
    int character_width_ = 8;
    bool layout_pending_ = false;
    bool caret_enabled_ = false;
    int caret_line_ = -1;
    int match_line_ = -1;
    int match_column_ = 0;
    int match_length_ = 0;
};

} // namespace TextEdit
