/*
 * Tiles the visible, non-minimised MDI frames into two groups: listings and all other frames.
 * tile_frames sorts the frames in creation order into those two groups. When tiling vertically
 * with listings present, it derives the listings' share of the width from their widest size hint.
 * It then takes one rectangle per frame from tile_rectangles, listings first. tile_rectangles
 * gives the listings a major part of the area and the other frames the minor part, falling back to
 * a plain grid when either group is empty.
 */
#include "frontend/layout/tile_frames.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace nimbrel {

namespace {

// The listings' share of the area's width (or height) when other windows share it: what their lines ask
// for, within these bounds.
constexpr int least_share_percent = 55;
constexpr int most_share_percent = 75;

// `count` rectangles filling `area` in a grid of near-square cells, rows filled first; the last row's
// cells are widened to fill it.
std::vector<QRect> grid(QRect area, int count) {
    std::vector<QRect> cells;
    if (count <= 0 || area.isEmpty()) {
        return cells;
    }
    // Columns = ceil(sqrt(count)). For 5 frames: 3 columns and 2 rows; the first row holds 3
    // cells, the second 2 cells, each half the width.
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count)))));
    const int rows = (count + columns - 1) / columns;
    for (int row = 0; row < rows; ++row) {
        const int in_row = std::min(columns, count - row * columns);
        // Each edge is an integer fraction of the whole size, so neighbouring cells share a
        // boundary without a gap and the last cell reaches the far edge; QPoint corners are
        // inclusive, hence the -1.
        const int top = area.top() + area.height() * row / rows;
        const int bottom = area.top() + area.height() * (row + 1) / rows;
        for (int column = 0; column < in_row; ++column) {
            const int left = area.left() + area.width() * column / in_row;
            const int right = area.left() + area.width() * (column + 1) / in_row;
            cells.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
    }
    return cells;
}

// `count` slices of `area` along one direction: side by side (columns) or one above another (rows).
std::vector<QRect> slices(QRect area, int count, bool side_by_side) {
    std::vector<QRect> parts;
    for (int index = 0; index < count; ++index) {
        if (side_by_side) {
            // For a width of 100 and 3 slices: lefts 0, 33, 66 and rights 32, 65, 99.
            const int left = area.left() + area.width() * index / count;
            const int right = area.left() + area.width() * (index + 1) / count;
            parts.emplace_back(QPoint(left, area.top()), QPoint(right - 1, area.bottom()));
        } else {
            const int top = area.top() + area.height() * index / count;
            const int bottom = area.top() + area.height() * (index + 1) / count;
            parts.emplace_back(QPoint(area.left(), top), QPoint(area.right(), bottom - 1));
        }
    }
    return parts;
}

} // namespace

std::vector<QRect> tile_rectangles(QRect area, int first, int rest, tile_direction direction,
                                   int share_percent) {
    const int share = std::clamp(share_percent, least_share_percent, most_share_percent);
    // With either group empty there is nothing to split, so all frames share one grid.
    if (first <= 0 || rest <= 0) {
        return grid(area, std::max(first, 0) + std::max(rest, 0));
    }
    const bool vertical = direction == tile_direction::vertically;
    QRect major = area;
    QRect minor = area;
    if (vertical) {
        // For a width of 1000 at 62 percent, the major part spans 0..619 and the minor part starts
        // at 620.
        major.setWidth(area.width() * share / 100);
        minor.setLeft(major.right() + 1);
    } else {
        major.setHeight(area.height() * share / 100);
        minor.setTop(major.bottom() + 1);
    }
    // The listings stack across the major part's short side; the others along the minor part's long side.
    std::vector<QRect> placed = slices(major, first, !vertical);
    const std::vector<QRect> others = slices(minor, rest, !vertical);
    placed.insert(placed.end(), others.begin(), others.end());
    return placed;
}

void tile_frames(QMdiArea& area, tile_direction direction,
                 const std::function<bool(QMdiSubWindow*)>& is_listing) {
    std::vector<QMdiSubWindow*> listings;
    std::vector<QMdiSubWindow*> others;
    for (QMdiSubWindow* frame : area.subWindowList(QMdiArea::CreationOrder)) {
        if (frame->isHidden() || frame->isMinimized()) {
            continue;
        }
        (is_listing(frame) ? listings : others).push_back(frame);
    }
    const QRect visible = area.viewport()->rect();
    // The default share, used for horizontal tiling or when there are no listings; it is clamped
    // like any other share.
    int share = 62;
    if (direction == tile_direction::vertically && !listings.empty() && visible.width() > 0) {
        int widest = 0;
        for (QMdiSubWindow* listing : listings) {
            widest = std::max(widest, listing->sizeHint().width());
        }
        // The +1 rounds the percentage up. A widest hint of 500 in a width of 1200 gives 41 + 1 =
        // 42, which is then raised to 55 by the clamp.
        share = widest * 100 / visible.width() + 1;
    }
    const std::vector<QRect> places = tile_rectangles(visible, static_cast<int>(listings.size()),
                                                      static_cast<int>(others.size()), direction, share);
    std::vector<QMdiSubWindow*> frames = listings;
    frames.insert(frames.end(), others.begin(), others.end());
    // Bounded by both sizes so a count mismatch cannot index past either vector.
    for (std::size_t index = 0; index < frames.size() && index < places.size(); ++index) {
        // A maximised frame is returned to the normal state first, so the tile's rectangle becomes
        // its geometry.
        if (frames[index]->isMaximized()) {
            frames[index]->showNormal();
        }
        frames[index]->setGeometry(places[index]);
    }
}

} // namespace nimbrel
