// The nimbrel icon, drawn in code: the same picture for the windows' icon (installed or run from the build
// tree, with no file to find) and for the desktop's icon theme files the packaging writes.
#pragma once

#include <QIcon>

class QPainter;

namespace nimbrel {

// Paints the icon on a 256 by 256 design grid (scale the painter for other sizes): a chip with a listing
// on it, the program counter's arrow and a breakpoint mark, as the listing window shows them.
void paint_nimbrel_icon(QPainter& painter);

// The icon drawn at `size` pixels square on a transparent background.
QImage nimbrel_icon_image(int size);

// The icon at the sizes title bars, task bars and switchers ask for.
QIcon nimbrel_icon();

} // namespace nimbrel
