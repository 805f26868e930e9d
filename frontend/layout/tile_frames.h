// Window > Tile: the open windows side by side over the whole area, the listings (the windows a user reads
// most) given the largest share and the other windows sharing the rest.
#pragma once

#include <QRect>

#include <functional>
#include <vector>

class QMdiArea;
class QMdiSubWindow;

namespace nimbrel {

enum class tile_direction {
    vertically,   // the listings side by side in a column on the left, the others in a column on the right
    horizontally, // the listings one above another on top, the others in a row below
};

// The rectangles, inside `area`, of `first` windows given the larger share (`share_percent` of the width or
// height, 55 to 75) and `rest` sharing the remainder, in that order. With no window of one kind the other
// kind fills the area in a grid.
std::vector<QRect> tile_rectangles(QRect area, int first, int rest, tile_direction direction,
                                   int share_percent = 62);

// Tiles the area's visible windows that are not minimised; `is_listing` picks the ones given the larger
// share, side by side as wide as the widest listing asks for within that share. Maximised windows return
// to normal first.
void tile_frames(QMdiArea& area, tile_direction direction,
                 const std::function<bool(QMdiSubWindow*)>& is_listing);

} // namespace nimbrel
