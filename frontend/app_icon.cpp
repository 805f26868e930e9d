#include "frontend/app_icon.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace nimbrel {

void paint_nimbrel_icon(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Pins on the left and right edges.
    painter.setBrush(QColor(0xb8, 0xc0, 0xcc));
    for (int pin = 0; pin < 4; ++pin) {
        // The pins sit at y 58, 100, 142 and 184, each 20 high. The last ends at 204, inside the
        // body's span of 24 to 232.
        const qreal y = 58 + pin * 42;
        painter.drawRoundedRect(QRectF(8, y, 40, 20), 4, 4);
        painter.drawRoundedRect(QRectF(208, y, 40, 20), 4, 4);
    }

    // The chip's body.
    QLinearGradient body(0, 24, 0, 232);
    body.setColorAt(0, QColor(0x3a, 0x4e, 0x74));
    body.setColorAt(1, QColor(0x1f, 0x2b, 0x44));
    painter.setBrush(body);
    // The body is drawn after the pins, so it covers their inner ends. Only 16 units of each pin
    // show on either side.
    painter.drawRoundedRect(QRectF(32, 24, 192, 208), 22, 22);

    // Listing lines.
    painter.setBrush(QColor(0xe6, 0xea, 0xf0));
    const qreal widths[] = {112, 84, 120, 68};
    for (int line = 0; line < 4; ++line) {
        // The lines start at x 96 and sit at y 54, 98, 142 and 186. The widest, at 120, ends at
        // 216, inside the body's right edge at 224.
        painter.drawRoundedRect(QRectF(96, 54 + line * 44, widths[line], 18), 9, 9);
    }

    // The breakpoint on the first line and the program counter on the third.
    painter.setBrush(QColor(0xe0, 0x30, 0x30));
    // The centre y of 63 is 54 + 9, the middle of the first line.
    painter.drawEllipse(QPointF(68, 63), 17, 17);
    QPolygonF arrow;
    // The arrow's middle at y 151 is the middle of the third line (142 + 9), and its tip at x 92
    // stops just short of the lines at 96.
    arrow << QPointF(50, 139) << QPointF(70, 139) << QPointF(70, 126) << QPointF(92, 151) << QPointF(70, 176)
          << QPointF(70, 163) << QPointF(50, 163);
    painter.setBrush(QColor(0xff, 0xd2, 0x2e));
    painter.drawPolygon(arrow);
}

QImage nimbrel_icon_image(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // Filling with transparent keeps the corners outside the rounded body see-through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // At size 32 the scale is 0.125, so the 256-unit design fills the image exactly.
    painter.scale(size / 256.0, size / 256.0);
    paint_nimbrel_icon(painter);
    return image;
}

QIcon nimbrel_icon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(nimbrel_icon_image(size)));
    }
    return icon;
}

} // namespace nimbrel
