#include "frontend/layout/frame_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStyle>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <vector>

namespace nimbrel {

namespace {

constexpr const char* normal_geometry_property = "nimbrel_normal_geometry";

bool minimized_or_maximized(const QWidget& window) {
    return (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) != 0;
}

void remember_normal_geometry(QWidget& frame) {
    if (!minimized_or_maximized(frame)) {
        frame.setProperty(normal_geometry_property, frame.geometry());
    }
}

// Records the frame's geometry whenever it moves or resizes in the normal state.
class normal_geometry_tracker : public QObject {
public:
    explicit normal_geometry_tracker(QWidget* frame) : QObject(frame) { remember_normal_geometry(*frame); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            remember_normal_geometry(*static_cast<QWidget*>(watched));
        }
        return false;
    }
};

QRect normal_geometry(const QWidget& window) {
    if (window.isWindow()) {
        return window.isMaximized() || window.isFullScreen() ? window.normalGeometry() : window.geometry();
    }
    if (minimized_or_maximized(window)) {
        QVariant kept = window.property(normal_geometry_property);
        if (kept.isValid()) {
            return kept.toRect();
        }
    }
    return window.geometry();
}

// A top-level rectangle that lies on no screen (saved on a larger or another monitor) is moved onto the
// primary screen and made to fit it, as the platform does with such placements. One larger than the
// screen it lies on (saved at a smaller scale) is made to fit that screen.
QRect on_some_screen(const QRect& wanted) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect available = screen->availableGeometry();
        if (available.intersects(wanted)) {
            if (wanted.width() <= available.width() && wanted.height() <= available.height()) {
                return wanted;
            }
            QRect fitted(wanted.topLeft(), wanted.size().boundedTo(available.size()));
            fitted.moveLeft(
                std::clamp(fitted.left(), available.left(), available.right() - fitted.width() + 1));
            fitted.moveTop(
                std::clamp(fitted.top(), available.top(), available.bottom() - fitted.height() + 1));
            return fitted;
        }
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return wanted;
    }
    const QRect available = primary->availableGeometry();
    QRect moved(available.topLeft(), wanted.size().boundedTo(available.size()));
    return moved;
}

bool is_minimize_command(uint32_t command) {
    // Minimise, show minimised, show minimised without activating, force minimise.
    return command == show_minimized || command == 6 || command == 7 || command == 11;
}

} // namespace

void place_new_frame(QMdiArea& area, QMdiSubWindow& frame) {
    const QRect visible = area.viewport()->rect();
    if (visible.isEmpty()) {
        return;
    }
    const QSize wanted = frame.sizeHint().expandedTo(frame.minimumSizeHint()).boundedTo(visible.size());
    std::vector<QRect> open;
    for (QMdiSubWindow* other : area.subWindowList()) {
        if (other != &frame && other->isVisible() && !other->isMinimized() && !other->isMaximized()) {
            open.push_back(other->geometry().translated(-visible.topLeft()));
        }
    }
    // In free space when there is room for it there, else cut to the room free beside the others, but not
    // below two thirds of its size.
    const QSize least = (wanted * 2 / 3).expandedTo(frame.minimumSizeHint()).boundedTo(wanted);
    if (std::optional<QRect> free = free_place(visible.size(), wanted, least, open)) {
        frame.setGeometry(free->translated(visible.topLeft()));
        return;
    }
    // No room: where it covers the least of the open windows, never exactly over one of them.
    const int step = std::max(8, frame.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &frame));
    frame.setGeometry(least_covering_place(visible.size(), wanted, step, open).translated(visible.topLeft()));
}

QRect least_covering_place(QSize area, QSize wanted, int step, const std::vector<QRect>& taken) {
    const QSize size = wanted.boundedTo(area);
    std::vector<QPoint> candidates;
    // The area's corners and the open windows' far edges, and a cascade of title-bar steps.
    std::vector<int> xs{0, area.width() - size.width()};
    std::vector<int> ys{0, area.height() - size.height()};
    for (const QRect& other : taken) {
        xs.push_back(other.right() + 1);
        ys.push_back(other.bottom() + 1);
    }
    for (int y : ys) {
        for (int x : xs) {
            candidates.emplace_back(x, y);
        }
    }
    constexpr int cascade_length = 8;
    for (int slot = 0; slot < cascade_length; ++slot) {
        candidates.emplace_back(slot * step, slot * step);
    }
    std::optional<QRect> best;
    long long best_covered = 0;
    for (QPoint at : candidates) {
        // Moved back inside the area when it would stick out.
        at.setX(std::clamp(at.x(), 0, area.width() - size.width()));
        at.setY(std::clamp(at.y(), 0, area.height() - size.height()));
        if (std::any_of(taken.begin(), taken.end(),
                        [&](const QRect& other) { return other.topLeft() == at; })) {
            continue;
        }
        const QRect place(at, size);
        long long covered = 0;
        for (const QRect& other : taken) {
            const QRect common = other.intersected(place);
            covered += static_cast<long long>(common.width()) * common.height();
        }
        const bool earlier = best && (at.y() < best->y() || (at.y() == best->y() && at.x() < best->x()));
        if (!best || covered < best_covered || (covered == best_covered && earlier)) {
            best = place;
            best_covered = covered;
        }
    }
    // Every candidate stands exactly over a window: one step down and right of the top left.
    return best ? *best
                : QRect(QPoint(std::min(step, area.width() - size.width()),
                               std::min(step, area.height() - size.height())),
                        size);
}

std::optional<QRect> free_place(QSize area, QSize wanted, QSize least, const std::vector<QRect>& taken) {
    const QRect bounds(QPoint(0, 0), area);
    auto is_free = [&](const QRect& place) {
        return bounds.contains(place) && std::none_of(taken.begin(), taken.end(), [&](const QRect& other) {
                   return other.intersects(place);
               });
    };
    // A window's top left corner in free space touches the area's edge or another window's far edge.
    std::vector<int> xs{0};
    std::vector<int> ys{0};
    for (const QRect& other : taken) {
        xs.push_back(other.right() + 1);
        ys.push_back(other.bottom() + 1);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (QSize size : {wanted, least}) {
        for (int y : ys) {
            for (int x : xs) {
                const QPoint at(x, y);
                if (!is_free(QRect(at, size))) {
                    continue;
                }
                // Grown back towards the size wanted: first the width, then the height, as far as free.
                QSize grown = size;
                while (grown.width() < wanted.width() && is_free(QRect(at, grown + QSize(1, 0)))) {
                    grown.rwidth() += 1;
                }
                while (grown.height() < wanted.height() && is_free(QRect(at, grown + QSize(0, 1)))) {
                    grown.rheight() += 1;
                }
                return QRect(at, grown);
            }
        }
    }
    return std::nullopt;
}

QRect first_main_window_geometry(const QWidget& window, QSize preferred) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return QRect(QPoint(0, 0), preferred);
    }
    const QRect available = screen->availableGeometry();
    const QSize size = preferred.boundedTo(available.size() * 9 / 10);
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available);
}

void track_normal_geometry(QMdiSubWindow* frame) {
    if (frame) {
        frame->installEventFilter(new normal_geometry_tracker(frame));
    }
}

window_placement placement_of(const QWidget& window) {
    window_placement placement;
    const Qt::WindowStates state = window.windowState();
    if (state & Qt::WindowMinimized) {
        placement.show_command = show_minimized;
        if (state & Qt::WindowMaximized) {
            placement.flags = restore_to_maximized;
        }
    } else if (state & Qt::WindowMaximized) {
        placement.show_command = show_maximized;
    } else {
        placement.show_command = show_normal;
    }
    // No iconic or maximised position has been set: the record's "none" is -1, -1.
    placement.min_x = placement.min_y = -1;
    placement.max_x = placement.max_y = -1;
    if (state & Qt::WindowMinimized) {
        placement.min_x = window.x();
        placement.min_y = window.y();
    }
    const QRect normal = normal_geometry(window);
    placement.left = normal.left();
    placement.top = normal.top();
    placement.right = normal.left() + normal.width();
    placement.bottom = normal.top() + normal.height();
    return placement;
}

void apply_placement(QWidget& window, const window_placement& placement, bool show_state) {
    // A short or damaged record leaves an empty rectangle: the window keeps the place it was given.
    if (placement.right > placement.left && placement.bottom > placement.top) {
        if (minimized_or_maximized(window)) {
            window.setWindowState(Qt::WindowNoState);
        }
        QRect wanted(placement.left, placement.top, placement.right - placement.left,
                     placement.bottom - placement.top);
        window.setGeometry(window.isWindow() ? on_some_screen(wanted) : wanted);
        // A hidden window gets its move and resize events only when it is shown, perhaps maximised.
        if (!window.isWindow()) {
            remember_normal_geometry(window);
        }
    }
    if (!show_state) {
        return;
    }
    if (is_minimize_command(placement.show_command)) {
        window.showMinimized();
    } else if (placement.show_command == show_maximized) {
        window.showMaximized();
    } else if (minimized_or_maximized(window) || window.isHidden()) {
        window.showNormal();
    }
}

void show_in_placement_state(QWidget& window, const window_placement& placement) {
    const bool minimized = is_minimize_command(placement.show_command);
    if (placement.show_command == show_maximized || (minimized && (placement.flags & restore_to_maximized))) {
        window.showMaximized();
    } else if (window.isMaximized() || window.isMinimized()) {
        window.showNormal();
    } else {
        window.show();
    }
}

} // namespace nimbrel
