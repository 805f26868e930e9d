#include "frontend/layout/window_layout.h"

#include "config/layout_trees.h"
#include "config/strategy_tvr.h"
#include "frontend/document.h"
#include "frontend/layout/debug_session_keys.h"
#include "frontend/layout/frame_placement.h"
#include "frontend/main_frame.h"
#include "frontend/nimbrel_app.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

namespace nimbrel {

namespace {

// Our own key in "WorkState_v1_1" for the tool bars and docks (QMainWindow::saveState).
constexpr const char* tool_bars_and_docks_key = "ToolBarsAndDocks";
constexpr int main_window_state_version = 1;

class qt_view : public layout_view {
public:
    explicit qt_view(QMdiSubWindow* frame) : frame_(frame) {}

    window_placement frame_placement() const override {
        return frame_ ? placement_of(*frame_) : window_placement{};
    }
    std::optional<rectangle> viewport_bounds() const override {
        const CPersistentView* view = persistent_view_of(frame_);
        if (!view) {
            return std::nullopt;
        }
        const QPoint origin = view->scroll_origin();
        const QSize extent = view->visible_extent();
        return rectangle{origin.x(), origin.y(), origin.x() + extent.width(), origin.y() + extent.height()};
    }

private:
    QPointer<QMdiSubWindow> frame_;
};

class qt_document : public layout_document {
public:
    qt_document(CNimbrelApp& app, std::shared_ptr<document> shown) : app_(app), document_(std::move(shown)) {}

    const std::shared_ptr<document>& shown() const { return document_; }
    std::string path_name() const override { return document_->path_name(); }
    // Every window of a document holds a persistent view: the application finds documents through them.
    std::vector<std::shared_ptr<layout_view>> saved_views() const override {
        std::vector<std::shared_ptr<layout_view>> views;
        for (QMdiSubWindow* frame : app_.frames_of(*document_)) {
            views.push_back(std::make_shared<qt_view>(frame));
        }
        return views;
    }

private:
    CNimbrelApp& app_;
    std::shared_ptr<document> document_;
};

// Sets the scroll origin once the view has been shown and has handled its own first show (which may
// scroll, for example to its text cursor).
class deferred_scroll : public QObject {
public:
    deferred_scroll(QWidget* view, QPoint origin) : QObject(view), origin_(origin) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, watched, [view = static_cast<QWidget*>(watched), origin = origin_] {
                if (CPersistentView* persistent = dynamic_cast<CPersistentView*>(view)) {
                    persistent->set_scroll_origin(origin);
                }
            });
            deleteLater();
        }
        return false;
    }

private:
    QPoint origin_;
};

class qt_frame : public layout_frame {
public:
    explicit qt_frame(QMdiSubWindow* frame) : frame_(frame) {}

    QMdiSubWindow* frame() const { return frame_; }
    void set_placement(const window_placement& placement) override {
        if (frame_) {
            apply_placement(*frame_, placement, true);
        }
    }
    void set_scroll_origin(int32_t left, int32_t top) override {
        CPersistentView* view = persistent_view_of(frame_);
        if (!view) {
            return;
        }
        QWidget* widget = frame_->widget();
        if (widget->isVisible()) {
            view->set_scroll_origin(QPoint(left, top));
        } else {
            // The main window is not shown yet (start-up) or the frame is minimised: the view has no
            // size to scroll in.
            widget->installEventFilter(new deferred_scroll(widget, QPoint(left, top)));
        }
    }

private:
    QPointer<QMdiSubWindow> frame_;
};

class qt_window_system : public layout_window_system {
public:
    explicit qt_window_system(CNimbrelApp& app) : app_(app) {}

    std::string main_frame_title() const override {
        return app_.main_frame() ? app_.main_frame()->windowTitle().toStdString() : std::string();
    }
    window_placement main_frame_placement() const override {
        return app_.main_frame() ? placement_of(*app_.main_frame()) : window_placement{};
    }
    std::vector<std::string> template_names() const override {
        std::vector<std::string> names;
        for (const auto& [name, kind] : app_.templates()) {
            names.push_back(name);
        }
        return names;
    }
    std::vector<std::shared_ptr<layout_document>>
    open_documents(const std::string& template_name) const override {
        std::vector<std::shared_ptr<layout_document>> documents;
        for (const std::shared_ptr<document>& open : app_.open_documents(template_name)) {
            documents.push_back(std::make_shared<qt_document>(app_, open));
        }
        return documents;
    }

    void restore_main_frame(const std::string& title, const window_placement& placement) override {
        CMainFrame* frame = app_.main_frame();
        if (!frame) {
            return;
        }
        apply_placement(*frame, placement, false);
        if (frame->isVisible()) {
            show_in_placement_state(*frame, placement);
        } else {
            // Start-up shows the window with the title and show state.
            app_.set_restored_main_frame(title, placement);
        }
    }
    bool has_template(const std::string& template_name) const override {
        return app_.find_template(template_name) != nullptr;
    }
    std::shared_ptr<layout_document> open_document(const std::string& template_name,
                                                   const std::string& path) override {
        std::shared_ptr<document> opened = app_.open_document(template_name, path);
        return opened ? std::make_shared<qt_document>(app_, std::move(opened)) : nullptr;
    }
    std::shared_ptr<layout_frame> create_frame(const std::shared_ptr<layout_document>& shown) override {
        const auto* open = dynamic_cast<const qt_document*>(shown.get());
        QMdiSubWindow* frame = open ? app_.create_frame(open->shown()) : nullptr;
        return frame ? std::make_shared<qt_frame>(frame) : nullptr;
    }
    void activate(layout_frame& frame) override {
        auto* restored = dynamic_cast<qt_frame*>(&frame);
        if (restored && restored->frame() && app_.main_frame()) {
            app_.main_frame()->mdi_area()->setActiveSubWindow(restored->frame());
        }
    }

private:
    CNimbrelApp& app_;
};

void restore_tool_bars_and_docks(CNimbrelApp& app, StrategyTVR& file) {
    std::vector<std::string> children, keys, values;
    if (!app.main_frame() || !file.read({layout_section_name}, children, keys, values)) {
        return;
    }
    for (size_t n = 0; n < keys.size(); ++n) {
        if (keys[n] != tool_bars_and_docks_key) {
            continue;
        }
        QByteArray state(static_cast<qsizetype>(values[n].size() / 2), '\0');
        letter_pair_decode(values[n], reinterpret_cast<uint8_t*>(state.data()),
                           static_cast<size_t>(state.size()));
        // A state of another version or a damaged one is refused and the bars stay as they are.
        app.main_frame()->restoreState(state, main_window_state_version);
    }
}

} // namespace

bool read_window_layout(CNimbrelApp&, StrategyTVR&) {
    // Nothing in the layout makes a workspace invalid: windows that cannot be restored are skipped one by
    // one when the layout is applied, and a bar state that is refused leaves the bars as they are.
    return true;
}

void apply_window_layout(CNimbrelApp& app, StrategyTVR& file) {
    read_debug_session(app.session(), file.root());
    qt_window_system windows(app);
    restored_frames restored = restore_frames(windows, file.root());
    restore_tool_bars_and_docks(app, file);
    if (restored.frame_to_activate) {
        windows.activate(*restored.frame_to_activate);
    }
}

void write_window_layout(CNimbrelApp& app, ptree_text_document& document) {
    if (app.main_frame()) {
        const QByteArray state = app.main_frame()->saveState(main_window_state_version);
        set(document.root(), layout_section_name, tool_bars_and_docks_key,
            letter_pair_encode(reinterpret_cast<const uint8_t*>(state.constData()),
                               static_cast<size_t>(state.size())));
    }
    write_debug_session(app.session(), document);
    qt_window_system windows(app);
    save_frames(windows, document);
}

bool reload_document_windows(CNimbrelApp& app, const std::shared_ptr<document>& listing) {
    // Only listings are reloaded: the recorded windows are re-created through the listing template.
    static constexpr const char* listing_template = "text_template";
    if (!listing || listing->template_name() != listing_template) {
        return false;
    }
    qt_window_system windows(app);
    auto recorded = std::make_shared<qt_document>(app, listing);
    return reload_document(windows, recorded, listing_template, [&app, &listing] {
        for (QMdiSubWindow* frame : app.frames_of(*listing)) {
            frame->close();
        }
    });
}

} // namespace nimbrel
