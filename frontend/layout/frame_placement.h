// The 44-byte window placement record filled from and applied to Qt geometry: the show command from the
// window state, the normal rectangle from the geometry the window has (or returns to) when neither
// minimised nor maximised.
#pragma once

#include "config/persistent_nodes.h"

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace nimbrel {

// Show commands of the record.
inline constexpr uint32_t show_normal = 1;
inline constexpr uint32_t show_minimized = 2;
inline constexpr uint32_t show_maximized = 3;
// Flag of the record: a minimised window returns to the maximised state.
inline constexpr uint32_t restore_to_maximized = 2;

// Places a new frame window in the MDI area: at the size its view asks for, within the visible part of
// the area, in space no open window covers (top first, then left); cut to no less than two thirds of its
// size to fit there; with no such space, where it covers the least of the open windows.
void place_new_frame(QMdiArea& area, QMdiSubWindow& frame);

// The first place, top to bottom then left to right, inside an area of the given size (from 0,0) where a
// window of `least` size overlaps none of `taken`, grown towards `wanted` as far as it stays free.
std::optional<QRect> free_place(QSize area, QSize wanted, QSize least, const std::vector<QRect>& taken);

// The place of a window of `wanted` size (cut to the area) that covers the least area of `taken`: among
// the area's corners, the windows' far edges and a cascade of `step` pixels; never with its top left on
// another's (a window exactly over another would hide it).
QRect least_covering_place(QSize area, QSize wanted, int step, const std::vector<QRect>& taken);

// The main window's first size and place when no layout gives one: its preferred size, but no more than
// nine tenths of the screen's available area, centred on it.
QRect first_main_window_geometry(const QWidget& window, QSize preferred);

// Keeps the frame's normal rectangle while it is minimised or maximised (an MDI child's own is not
// reachable from outside).
void track_normal_geometry(QMdiSubWindow* frame);

window_placement placement_of(const QWidget& window);

// Sets the normal rectangle (when the record has a non-empty one; a top-level window's is moved onto a
// screen when it lies on none) and, with show_state, the minimised, maximised or normal state. Any other show
// command shows the window normally: a restored window is never left hidden.
void apply_placement(QWidget& window, const window_placement& placement, bool show_state);

// Shows the main window in the record's show state, except that a minimised one is shown as it would be
// restored (maximised or normal): a program that starts as an icon looks as if it had not started.
void show_in_placement_state(QWidget& window, const window_placement& placement);

} // namespace nimbrel
