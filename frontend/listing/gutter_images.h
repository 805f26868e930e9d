// The four gutter pictures of a listing line, drawn by the program: nothing, a breakpoint (red dot), the
// program counter (yellow arrow, grey while the target runs) and both; a strip of four 32 x 32 images
// shown at 16 x 16.
#pragma once

#include <QPixmap>

#include <array>

namespace TextEdit {

inline constexpr int gutter_image_size = 32;
inline constexpr int gutter_cell_size = 16;

// The strip, 128 x 32, images 0 to 3 from the left; `greyed` draws the program counter in grey.
QPixmap gutter_strip(bool greyed = false);
// The four images of the strip at the cell size.
std::array<QPixmap, 4> gutter_images(bool greyed = false);

} // namespace TextEdit
