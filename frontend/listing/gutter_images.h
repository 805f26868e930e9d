// The gutter pictures of a listing line, drawn by the program: nothing, a breakpoint (red dot), the
// program counter (yellow arrow, grey while the target runs), both, a disabled breakpoint (hollow ring)
// and it with the program counter; a strip of 32 x 32 images shown at 16 x 16.
#pragma once

#include <QPixmap>

#include <array>

namespace TextEdit {

inline constexpr int gutter_image_size = 32;
inline constexpr int gutter_cell_size = 16;
// In the order of Guttertext::image_index.
inline constexpr int gutter_image_count = 6;

// The strip, 192 x 32, images 0 to 5 from the left; `greyed` draws the program counter in grey.
QPixmap gutter_strip(bool greyed = false);
// The images of the strip at the cell size.
std::array<QPixmap, gutter_image_count> gutter_images(bool greyed = false);

} // namespace TextEdit
