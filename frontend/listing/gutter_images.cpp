#include "frontend/listing/gutter_images.h"

#include <QPainter>
#include <QPainterPath>

namespace TextEdit {

namespace {

void draw_breakpoint(QPainter& painter, int left) {
    painter.setPen(QPen(QColor(128, 0, 0), 2));
    painter.setBrush(QColor(220, 0, 0));
    painter.drawEllipse(QRectF(left + 5, 5, 22, 22));
}

// The same circle left hollow in a muted red: the line keeps a breakpoint that does not stop now.
void draw_disabled_breakpoint(QPainter& painter, int left) {
    painter.setPen(QPen(QColor(176, 72, 72), 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(left + 6, 6, 20, 20));
}

void draw_program_counter(QPainter& painter, int left, bool greyed) {
    QPainterPath arrow;
    arrow.moveTo(left + 3, 11);
    arrow.lineTo(left + 16, 11);
    arrow.lineTo(left + 16, 4);
    arrow.lineTo(left + 29, 16);
    arrow.lineTo(left + 16, 28);
    arrow.lineTo(left + 16, 21);
    arrow.lineTo(left + 3, 21);
    arrow.closeSubpath();
    painter.setPen(QPen(greyed ? QColor(96, 96, 96) : QColor(96, 80, 0), 2));
    painter.setBrush(greyed ? QColor(176, 176, 176) : QColor(255, 220, 0));
    painter.drawPath(arrow);
}

} // namespace

QPixmap gutter_strip(bool greyed) {
    QPixmap strip(gutter_image_count * gutter_image_size, gutter_image_size);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    draw_breakpoint(painter, 1 * gutter_image_size);
    draw_program_counter(painter, 2 * gutter_image_size, greyed);
    draw_breakpoint(painter, 3 * gutter_image_size);
    draw_program_counter(painter, 3 * gutter_image_size, greyed);
    draw_disabled_breakpoint(painter, 4 * gutter_image_size);
    draw_disabled_breakpoint(painter, 5 * gutter_image_size);
    draw_program_counter(painter, 5 * gutter_image_size, greyed);
    return strip;
}

std::array<QPixmap, gutter_image_count> gutter_images(bool greyed) {
    QPixmap strip = gutter_strip(greyed);
    std::array<QPixmap, gutter_image_count> cut;
    for (int image = 0; image < gutter_image_count; ++image) {
        cut[static_cast<std::size_t>(image)] =
            strip.copy(image * gutter_image_size, 0, gutter_image_size, gutter_image_size)
                .scaled(gutter_cell_size, gutter_cell_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return cut;
}

} // namespace TextEdit
