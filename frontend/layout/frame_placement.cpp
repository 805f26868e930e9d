#include "frontend/layout/frame_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QVariant>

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
// primary screen and made to fit it, as the platform does with such placements.
QRect on_some_screen(const QRect& wanted) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(wanted)) {
            return wanted;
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
